/*
 * Builds a closed inner body from a solid model and subtracts it. HollowTeethModelBase works on a
 * remeshed copy: it finds the flat underside, fits a plane to it, removes it, and passes the open
 * surface to generateInner, which offsets it inward and closes each piece past the plane. Where
 * removing the underside separates the surface, the parts with fewer faces get cylinders that are
 * cut out of the inner body. The last difference runs against an unremeshed copy of the input. The
 * plane has to be fitted before the underside is removed, because it is computed from those faces.
 */
#include "Capsa/Hollowing.h"

#include <algorithm>
#include <cmath>

#include "Capsa/BaseGeneration.h"
#include "Capsa/DentalMeshes.h"
#include "Capsa/ModelBase.h"
#include "Tessel/boolean/MeshPlaneCutter.h"
#include "Tessel/core/FiniteChecks.h"
#include "Tessel/core/Tessel.h"
#include "Tessel/core/WoldLogger.h"
#include "Tessel/math/Quaternion.h"
#include "Tessel/math/Vector2.h"
#include "Tessel/paths/BoundaryLoop.h"
#include "Tessel/remesh/TesselRemesher.h"
#include "Tessel/repair/MeshAppend.h"
#include "Tessel/repair/MeshAutoFixer.h"
#include "Tessel/repair/MeshFillHole.h"
#include "Tessel/repair/MeshUtils.h"
#include "Tessel/text/ShapeGenerator.h"
#include "Tessel/volume/HeapTrim.h"
#include "Tessel/volume/MeshOffset.h"
#include "Tessel/volume/ThickOffset.h"

namespace wold::capsa {

namespace {

constexpr double kVoxelSize = 0.3;
constexpr double kBeyondTolerance = 1e-8;
// Share of the first piece's area that a further inner piece needs in order to be hollowed too.
constexpr double kKeptPieceShare = 0.05;
// The inner body must poke through the base. Ending exactly on it would leave coplanar faces for
// the difference instead of a clear opening.
constexpr double kRimBeyondBase = 0.5;
constexpr double kCylinderInside = 25.0;
// Twice kCylinderInside, so a cylinder reaches equally far on both sides of the base plane.
constexpr double kCylinderHeight = 50.0;
constexpr int kCylinderSegments = 30;
constexpr double kRetryStep = 0.0001;
constexpr int kRetries = 5;

// A negative relaxIterations leaves the remesher's own setting alone, while 0 is passed on as a
// real value.
void remeshAt(Tessel& mesh, double length, int relaxIterations = -1) {
  TesselRemesher remesher(mesh);
  remesher.SetTargetEdgeLen(length);
  if (relaxIterations >= 0) remesher.SetFinalRelaxIters(relaxIterations);
  remesher.Update({});
}

// The face groups, most faces first.
std::vector<std::shared_ptr<Tessel>> components(const Tessel& mesh) {
  const MeshConnectivity connectivity = faceGroups(mesh);
  std::vector<std::shared_ptr<Tessel>> out;
  // A group that yields no mesh is skipped, so the result can be shorter than the group count, but
  // its order stays.
  for (int i = 0; i < connectivity.GroupCount(); ++i)
    if (std::shared_ptr<Tessel> part = connectivity.GetDividedMesh(i)) out.push_back(std::move(part));
  return out;
}

// Moves each loop vertex along the plane normal by its signed distance: a vertex 0.2 beyond the
// plane goes back by 0.2. With keepJustInside, one at -5e-9 stays where it is, while one at +5e-9
// is still moved.
void projectOrigins(Tessel& mesh, const std::vector<HEdgeId>& loop, const Plane3d& plane, bool keepJustInside) {
  for (HEdgeId h : loop) {
    const VertId v = mesh.HEOrg(h);
    const Vector3d p = mesh.GetVertex(v);
    const double s = plane.distance(p);
    if (keepJustInside && std::abs(s) <= kBeyondTolerance && s < 0) continue;
    mesh.SetVertex(v, p - s * plane.normal);
  }
}

void fillRim(Tessel& piece, HEdgeId h) {
  // The deleter does nothing, so the filler edits the caller's piece in place without owning it.
  MeshFillHole fill(std::shared_ptr<Tessel>(&piece, [](Tessel*) {}));
  fill.SetBoundaryEdge(h);
  fill.SetFillMode(MeshFillHole::PlannedRefined);
  fill.SetMetric(MeshFillHole::MinAreaMetric);
  fill.Update({});
}

// The piece cut at the base plane, each rim walled straight down to `beyond`
// and closed flat: where the inner surface meets the base at a slant, laying
// its rim onto `beyond` folds the faces next to the rim over each other,
// while the walls only continue the surface. Null when the cut leaves no
// closed body.
std::shared_ptr<Tessel> cutAndWall(const Tessel& piece, const Plane3d& basePlane, const Plane3d& beyond) {
  MeshPlaneCutter cutter(std::make_shared<Tessel>(piece));
  cutter.SetPlane(basePlane);
  cutter.SetMode(MeshPlaneCutter::CutMode::Negative);
  cutter.Update({});
  const std::shared_ptr<Tessel> inside = cutter.GetNegativeMesh();
  if (!inside || inside->ValidFaceCount() == 0) return nullptr;
  // The caller hands over the piece unflipped, so this gives the walled body the same facing as
  // the flattened one.
  inside->FlipNormal();
  for (const BoundaryLoop& loop : findBounaryLoops(*inside, false)) {
    std::vector<Vector3d> targets;
    targets.reserve(loop.size());
    // One target for each half-edge of the loop: its origin dropped straight onto the plane
    // beyond.
    for (HEdgeId h : loop) targets.push_back(beyond.project(inside->HEOrgPos(h)));
    const std::vector<VertId> ring = extrudeLoopToPlane(*inside, loop, targets);
    // The first two ring vertices name an edge of the new lower border, which is the hole left to
    // fill.
    const HEdgeId bottom = ring.size() >= 2 ? inside->HalfEdge(ring[0], ring[1]) : HEdgeId();
    if (!bottom.isValid()) return nullptr;
    fillRim(*inside, bottom);
  }
  // The walls are judged only after every loop is closed, so one bad rim rejects the whole body.
  return closedManifoldFault(*inside).empty() ? inside : nullptr;
}

// Closes one piece of the inner offset: trimmed, turned to face the cavity,
// its rim laid beyond the base and filled. False after an error line.
bool closeInnerPiece(Tessel& piece, const Plane3d& basePlane) {
  // Faces hanging on by a single edge are dropped first, as they would make the rim ragged and
  // hard to lay flat.
  FaceBitSet kept = piece.GetValidFaces();
  pruneFaceRegion(piece, kept);
  piece.RemoveFaces(piece.GetValidFaces() - kept, false);
  const BoundaryLoops loops = findBounaryLoops(piece, false);
  if (loops.empty()) {
    logError("No boundary found[inner: {}]", loops.size());
    return false;
  }
  // Adding to d shifts the plane along its normal: a base at d = 10 gives a rim at 10.5.
  const Plane3d beyond(basePlane.normal, basePlane.d + kRimBeyondBase);
  // Flattening remeshes, so it runs on a copy. The untouched piece is still needed if cutAndWall
  // has to take over.
  Tessel flat = piece;
  flat.FlipNormal();
  const std::vector<HEdgeId> rim = flattenBoundaryToPlane(flat, loops.front(), beyond);
  if (rim.empty()) {
    logError("No boundary found[inner: {}]", 0);
    return false;
  }
  // Only the first border is laid and filled. Any other border still open fails the check below,
  // and cutAndWall, which walls each loop, gets its turn.
  fillRim(flat, rim.front());
  // The laid rim is kept unless it folds the body over itself, which the
  // final difference cannot cut (its contours would cross).
  if (closedManifoldFault(flat).empty() && !MeshUtils::HasSelfIntersection(flat)) {
    piece = std::move(flat);
    return true;
  }
  if (const std::shared_ptr<Tessel> walled = cutAndWall(piece, basePlane, beyond)) {
    piece = std::move(*walled);
    return true;
  }
  // When walling fails as well, the flattened body goes on as it is. The later differences and the
  // final check on the hollow model then decide.
  piece = std::move(flat);
  return true;
}

}  // namespace

// Sums the face normals and centres without weighting them by area, so many small faces count for
// more than one large one.
Plane3d fitBasePlane(const Tessel& mesh, const FaceBitSet& faces) {
  Vector3d normalSum(0, 0, 0), centreSum(0, 0, 0);
  size_t count = 0;
  for (FaceId f : faces) {
    normalSum += mesh.GetFaceNormal(f, true);
    centreSum += mesh.GetFaceCenter(f);
    ++count;
  }
  // No faces give a default-constructed plane, so callers check for an empty set first.
  if (count == 0) return {};
  const Vector3d centre = centreSum / double(count);
  const Vector3d mean = normalSum.normalized();
  // A real face's normal, not the mean: the plane stays parallel to the
  // underside even where slivers tilt the average.
  Vector3d n = mean;
  // Lies below any cosine, so the first face replaces the mean. On ties the earlier face stays.
  double best = -2;
  for (FaceId f : faces) {
    const Vector3d fn = mesh.GetFaceNormal(f, true);
    if (const double c = dot(fn, mean); c > best) {
      best = c;
      n = fn;
    }
  }
  n.normalize();
  // Choosing d as n . centre puts the centre on the plane: n = (0, -1, 0) and a centre at y = -3
  // give d = 3.
  return {n, dot(n, centre)};
}

// Lays the rim twice because the remesh in between moves vertices and replaces half-edges. The
// loop passed in is stale afterwards, so callers must use the returned one.
std::vector<HEdgeId> flattenBoundaryToPlane(Tessel& mesh, const std::vector<HEdgeId>& loop, const Plane3d& plane) {
  projectOrigins(mesh, loop, plane, true);
  remeshAt(mesh, meanEdgeLength(mesh));
  const BoundaryLoops loops = findBounaryLoops(mesh, false);
  if (loops.empty()) return {};
  projectOrigins(mesh, loops.front(), plane, false);
  return loops.front();
}

std::shared_ptr<Tessel> generateInner(const Tessel& mesh, double offset, double voxelSize, const Plane3d& basePlane) {
  const std::shared_ptr<Tessel> thick = generateThick(mesh, offset, voxelSize, true, {});
  if (!thick) return nullptr;
  std::vector<FaceId> beyond;
  beyond.reserve(500);
  // Only faces with all corners beyond the plane go. Corner distances of 0.2, 0.1 and -0.1 keep a
  // face, so the rim is jagged and may stick out past the plane until closeInnerPiece lays it
  // flat.
  for (FaceId f : thick->GetValidFaces()) {
    bool all = true;
    for (VertId v : thick->GetFaceVerts(f)) all = all && basePlane.distance(thick->GetVertex(v)) > kBeyondTolerance;
    if (all) beyond.push_back(f);
  }
  thick->RemoveFaces(beyond, false);

  std::vector<std::shared_ptr<Tessel>> pieces = components(*thick);
  if (pieces.empty()) return nullptr;
  const double firstArea = MeshUtils::ComputeMeshSurfaceArea(*pieces.front());
  size_t kept = 1;
  // Pieces come by face count but are tested by area, and the loop stops at the first one too
  // small. Areas of 1000, 60, 40 and 55 keep two pieces: 40 is under the limit of 50, and 55 is
  // never reached.
  while (kept < pieces.size() && MeshUtils::ComputeMeshSurfaceArea(*pieces[kept]) >= kKeptPieceShare * firstArea)
    ++kept;
  pieces.resize(kept);
  if (kept > 1) logWarn("generateInner: inner split into {} pieces, hollowing all", kept);

  // One piece that cannot be closed fails the whole inner body.
  for (const std::shared_ptr<Tessel>& piece : pieces)
    if (!closeInnerPiece(*piece, basePlane)) return nullptr;
  if (kept > 1) {
    // The other pieces are appended to the first, which then holds the full inner body.
    MeshAppend append(pieces.front());
    append.SetAppendMesh(std::vector<std::shared_ptr<Tessel>>(pieces.begin() + 1, pieces.end()));
    append.Update({});
  }
  return pieces.front();
}

std::vector<std::shared_ptr<Tessel>> createBaseCylinders(const std::vector<std::shared_ptr<Tessel>>& parts,
                                                         const Plane3d& basePlane, double margin) {
  const Vector3d n = basePlane.normal;
  // Turns the base normal to +Y, so that a point's position within the base plane can be read from
  // x and z alone.
  const Matrix4d toUp = Quaterniond::rotationBetween(n, Vector3d(0, 1, 0)).toMatrix4();
  const Matrix4d fromUp = toUp.inverse();
  std::vector<std::shared_ptr<Tessel>> cylinders;
  cylinders.reserve(parts.size());
  for (const std::shared_ptr<Tessel>& part : parts) {
    std::vector<Vector2d> footprint;
    footprint.reserve(part->ValidVertexCount());
    Vector2d centre(0, 0);
    for (VertId v : part->GetValidVerts()) {
      const Vector3d q = toUp(basePlane.project(part->GetVertex(v)));
      footprint.emplace_back(q.x, q.z);
      centre += footprint.back();
    }
    // The centre is the mean of the projected vertices, not that of the smallest enclosing circle,
    // so the radius may be larger than strictly needed.
    if (!footprint.empty()) centre /= double(footprint.size());
    double radius = 0;
    for (const Vector2d& p : footprint) radius = std::max(radius, (p - centre).length());
    // Corners at (±3, ±4) have their centre at the origin and a radius of 5, so a margin of 2
    // gives 7.
    radius += margin;
    // The height was dropped with y, so the centre is turned back at height 0 and then projected
    // onto the plane along its normal.
    const Vector3d onPlane = basePlane.project(fromUp(Vector3d(centre.x, 0, centre.y)));
    cylinders.push_back(ShapeGenerator::CreateCylinder(onPlane - kCylinderInside * n, fromUp(Vector3d(0, 1, 0)),
                                                       radius, kCylinderHeight, kCylinderSegments, 1, true));
  }
  return cylinders;
}

bool differenceWithRetry(const Tessel& a, Tessel& b, std::shared_ptr<Tessel>& out, double step) {
  // A boolean that answers success with an open result from a closed
  // minuend has failed all the same: a hollow model with a hole is no answer.
  const bool closedMinuend = findBounaryLoops(a, false).empty();
  // Writes out only on success, so a failed try leaves the caller's pointer as it was.
  auto attempt = [&] {
    std::shared_ptr<Tessel> result;
    if (!MeshUtils::BooleanDifference(a, b, result, nullptr, {}) || !result) return false;
    if (closedMinuend && !findBounaryLoops(*result, false).empty()) return false;
    out = std::move(result);
    return true;
  };
  if (attempt()) return true;
  // Works on b in place without owning it. A tiny push can undo exact coincidences between the two
  // surfaces that make a difference fail.
  MeshOffset push(std::shared_ptr<Tessel>(&b, [](Tessel*) {}));
  push.SetOffset(step);
  for (int retry = 0; retry < kRetries; ++retry) {
    // Each update pushes b again, so with a step of 0.0001 the fifth retry runs with b about
    // 0.0005 further out.
    push.Update({});
    if (attempt()) return true;
  }
  return false;
}

std::shared_ptr<Tessel> HollowTeethModelBase(const Tessel& mesh, double thickness,
                                             const std::function<bool(float)>&) {
  if (!requireParameter("HollowTeethModelBase", positiveFault("thickness", thickness)) ||
      !requireFinitePositions(mesh, "HollowTeethModelBase"))
    return nullptr;
  if (mesh.GetValidFaces().none()) {
    logError("HollowTeethModelBase: mesh has no faces");
    return nullptr;
  }
  // The remesh and the removal of the underside both change the mesh, so they run on a copy.
  auto working = std::make_shared<Tessel>(mesh);
  const std::vector<VertId> nonManifold = MeshAutoFixer(working).FindNonManifoldVertices();
  if (!nonManifold.empty()) {
    logError("HollowTeethModelBase: {} non-manifold vertices detected, abort", nonManifold.size());
    return nullptr;
  }
  remeshAt(*working, meanEdgeLength(*working), 0);

  const FaceBitSet underside = findModelBase(*working, kMinUndersideArea, 1);
  if (underside.none()) {
    logError("No base face found");
    return nullptr;
  }
  const Plane3d basePlane = fitBasePlane(*working, underside);
  // Counted before the removal, while the underside faces still exist.
  const size_t undersideLoops = findBounaryLoops(*working, underside, false).size();
  working->RemoveFaces(underside, false);

  std::shared_ptr<Tessel> body = working;
  std::vector<std::shared_ptr<Tessel>> others;
  // A single border means the underside has one plain outline. A second one can be a hole where
  // another part meets the base, and removing the underside may then separate that part.
  if (undersideLoops >= 2) {
    std::vector<std::shared_ptr<Tessel>> parts = components(*working);
    if (!parts.empty()) {
      // The part with the most faces is hollowed. The others only serve to place the cylinders.
      body = parts.front();
      others.assign(parts.begin() + 1, parts.end());
    }
  }

  // The negative offset goes inward, which leaves walls of the given thickness.
  std::shared_ptr<Tessel> inner = generateInner(*body, -thickness, kVoxelSize, basePlane);
  if (!inner) {
    logError("generateInner failed");
    return nullptr;
  }
  // Without a border the body has no opening at the base for the inner body to come out through.
  if (const size_t outer = findBounaryLoops(*body, false).size(); outer == 0) {
    logError("No boundary found[outer: {}]", outer);
    return nullptr;
  }

  // Only the cylinders need the parts; the differences get their memory.
  const std::vector<std::shared_ptr<Tessel>> cylinders = createBaseCylinders(others, basePlane, thickness);
  body.reset();
  working.reset();
  others.clear();
  volume::releaseFreedHeap();
  // The reference copy, made only now: the booleans build their trees on it,
  // not on the caller's mesh.
  const Tessel reference = mesh;

  std::shared_ptr<Tessel> result;
  if (!cylinders.empty()) {
    // Each cylinder is cut from what the previous one left. The space it takes from the inner body
    // is not hollowed out, so the model stays solid there.
    for (const std::shared_ptr<Tessel>& cylinder : cylinders) {
      std::shared_ptr<Tessel> reduced;
      if (!differenceWithRetry(*inner, *cylinder, reduced, kRetryStep)) {
        logDebug("HollowTeethModelBase: Boolean cylinder difference failed");
        return nullptr;
      }
      inner = reduced;
    }
    // The cylinder cuts leave edges of uneven length, so the inner body is remeshed before the
    // last difference.
    remeshAt(*inner, meanEdgeLength(*inner));
    // The minuend is the copy of the input, not the remeshed mesh, so the remeshing never reaches
    // the outer surface.
    if (!differenceWithRetry(reference, *inner, result, kRetryStep)) {
      logDebug("HollowTeethModelBase: Boolean difference failed1");
      return nullptr;
    }
  } else if (!differenceWithRetry(reference, *inner, result, kRetryStep)) {
    logDebug("HollowTeethModelBase: Boolean difference failed3");
    return nullptr;
  }
  // Also catches an open result when the input itself was open, which differenceWithRetry lets
  // through.
  if (const std::string fault = closedManifoldFault(*result); !fault.empty()) {
    logError("HollowTeethModelBase: the hollow model is not closed and manifold ({})", fault);
    return nullptr;
  }
  return result;
}

}  // namespace wold::capsa
