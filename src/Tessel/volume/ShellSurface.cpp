#include "Tessel/volume/ShellSurface.h"

#include <cfloat>
#include <climits>
#include <cmath>
#include <utility>
#include <vector>

#include "Tessel/boolean/CutMesh.h"
#include "Tessel/boolean/MeshContours.h"
#include "Tessel/core/WoldLogger.h"
#include "Tessel/core/WoldVector.h"
#include "Tessel/paths/Isolines.h"
#include "Tessel/paths/SurfaceDistances.h"
#include "Tessel/remesh/TesselDecimation.h"
#include "Tessel/remesh/TesselRemesher.h"
#include "Tessel/repair/MeshConnectivity.h"
#include "Tessel/repair/MeshExtraction.h"
#include "Tessel/repair/MeshUtils.h"
#include "Tessel/repair/RegionGrow.h"

namespace wold {

namespace {

void remesh(std::shared_ptr<Tessel> mesh, double targetEdgeLength, bool relax, ProgressFn progress) {
  TesselRemesher remesher(std::move(mesh));
  remesher.SetTargetEdgeLen(targetEdgeLength);
  remesher.SetTouchNearBdEdges(true);
  remesher.SetTouchBdVerts(true);
  remesher.SetProjectOnOriginalMesh(true);
  if (relax) {
    remesher.SetFinalRelaxIters(2);
    remesher.SetFinalRelaxNoShrinkage(true);
  }
  remesher.Update(std::move(progress));
}

}  // namespace

double meanEdgeLength(const Tessel& mesh) {
  double sum = 0;
  size_t count = 0;
  for (int e = 0; e < int(mesh.RawEdgeCount()); ++e) {
    if (!mesh.Valid(EdgeId(e))) continue;
    sum += mesh.GetEdgeLengthUnsafe(EdgeId(e));
    ++count;
  }
  return count == 0 ? 0.0 : sum / double(count);
}

void decimateToEdgeLength(std::shared_ptr<Tessel> mesh, double targetEdgeLength, ProgressFn progress) {
  const double area = MeshUtils::ComputeMeshSurfaceArea(*mesh);
  const double target = std::trunc(area / (targetEdgeLength * targetEdgeLength * double(0.4330127f)));
  const double faces = double(mesh->ValidFaceCount());
  // A target outside 32 bits (an edge length of 0 gives infinity or NaN)
  // removes nothing.
  if (!(target >= double(INT_MIN) && target <= double(INT_MAX)) || target >= faces) return;
  TesselDecimation decimation(std::move(mesh));
  decimation.SetMaxReduceFace(int(faces - target));
  decimation.SetStrategy(ShortestEdgeFirst);
  decimation.Update(std::move(progress));
}

void decimateShortEdges(std::shared_ptr<Tessel> mesh, ProgressFn progress) {
  const double tiny = 0.15 * meanEdgeLength(*mesh);
  int shortEdges = 0;
  for (int e = 0; e < int(mesh->RawEdgeCount()); ++e)
    if (mesh->Valid(EdgeId(e)) && mesh->GetEdgeLengthUnsafe(EdgeId(e)) < tiny) ++shortEdges;
  TesselDecimation decimation(std::move(mesh));
  decimation.SetMaxReduceFace(shortEdges);
  decimation.SetStrategy(ShortestEdgeFirst);
  decimation.SetTinyEdgeLength(tiny);
  decimation.Update(std::move(progress));
}

void remeshWithProjection(std::shared_ptr<Tessel> mesh, double targetEdgeLength, ProgressFn progress) {
  remesh(std::move(mesh), targetEdgeLength, false, std::move(progress));
}

void remeshWithProjectionAndRelax(std::shared_ptr<Tessel> mesh, double targetEdgeLength, ProgressFn progress) {
  remesh(std::move(mesh), targetEdgeLength, true, std::move(progress));
}

bool isSingleComponent(const Tessel& mesh) {
  MeshConnectivity connectivity(mesh);
  connectivity.Update({});
  return connectivity.GroupCount() == 1;
}

std::shared_ptr<Tessel> extractLargestPart(std::shared_ptr<Tessel> mesh) {
  MeshConnectivity connectivity(std::move(mesh));
  connectivity.Update({});
  return connectivity.GroupCount() > 0 ? connectivity.GetLargestAreaMesh() : nullptr;
}

std::shared_ptr<Tessel> shrinkFromBoundary(const Tessel& mesh, double distance) {
  VertBitSet starts(mesh.RawVertexCount());
  for (const VertId v : mesh.GetValidVerts())
    if (mesh.IsBoundary(v)) starts.set(v);
  const WoldVector<double, VertId> dist(alg::computeSurfaceDistances(mesh, starts, double(FLT_MAX), 3));
  const auto isolines = alg::extractIsolines(mesh, dist, float(distance));
  if (isolines.size() != 1) {
    logDebug("shrinkFromBoundary error: isoline count = {}", isolines.size());
    return nullptr;
  }

  const auto contours = alg::convertSurfacePathsToMeshContours(mesh, isolines);
  auto cut = std::make_shared<Tessel>(mesh);
  const alg::CutMeshResult result = alg::cutMesh(*cut, contours);
  if (result.failed || result.failedFaces.any()) {
    logError("shrinkFromBoundary: cut fail");
    return nullptr;
  }

  FaceBitSet left(cut->RawFaceCount()), right(cut->RawFaceCount());
  EdgeBitSet cutEdges(cut->RawEdgeCount());
  for (const auto& path : result.cutPaths)
    for (const HEdgeId h : path) {
      if (h.id < 0) continue;
      if (const FaceId f = cut->HELeft(h); f.isValid()) left.set(f);
      if (const FaceId f = cut->HERight(h); f.isValid()) right.set(f);
      cutEdges.set(EdgeId(h.id >> 1));
    }
  alg::expandFacesIterative(*cut, left, -1, &cutEdges);
  alg::expandFacesIterative(*cut, right, -1, &cutEdges);

  auto leftMesh = ExtractMeshByFaces(*cut, left, nullptr, nullptr);
  auto rightMesh = ExtractMeshByFaces(*cut, right, nullptr, nullptr);
  const double leftArea = leftMesh ? MeshUtils::ComputeMeshSurfaceArea(*leftMesh) : 0.0;
  const double rightArea = rightMesh ? MeshUtils::ComputeMeshSurfaceArea(*rightMesh) : 0.0;
  return leftArea > rightArea ? leftMesh : rightMesh;
}

}  // namespace wold
