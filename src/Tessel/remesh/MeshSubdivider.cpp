#include "Tessel/remesh/MeshSubdivider.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <vector>

#include "Tessel/core/HashMap.h"
#include "Tessel/core/Parallel.h"
#include "Tessel/core/Tessel.h"

namespace wold {

namespace {

using Faces = std::vector<Vector3i>;
using Points = std::vector<Vector3d>;

uint64_t edgeKey(int a, int b) {
  const auto lo = uint32_t(std::min(a, b)), hi = uint32_t(std::max(a, b));
  return (uint64_t(lo) << 32) | hi;
}

// The faces in increasing id with their corners numbered in order of first
// appearance; vertices on no face are left out.
void compactCopy(const Tessel& mesh, Points& points, Faces& faces) {
  std::vector<int> index(mesh.RawVertexCount(), -1);
  for (FaceId f : mesh.GetValidFaces()) {
    const Index<VertId, 3>& c = mesh.GetFaceVertsUnsafe(f);
    Vector3i face;
    for (int k = 0; k < 3; ++k) {
      int& i = index[size_t(c[k].id)];
      if (i < 0) {
        i = int(points.size());
        points.push_back(mesh.GetVertexUnsafe(c[k]));
      }
      (&face.x)[k] = i;
    }
    faces.push_back(face);
  }
}

// Splits every face into four; edgePoint(a, b) places the new vertex of an
// edge the first time the edge is met.
template <class EdgePoint>
void splitFourWays(Points& points, Faces& faces, const EdgePoint& edgePoint) {
  HashMap<uint64_t, int> made;
  made.reserve(faces.size() * 2);
  auto point = [&](int a, int b) {
    auto [it, inserted] = made.try_emplace(edgeKey(a, b), int(points.size()));
    if (inserted) points.push_back(edgePoint(a, b));
    return it->second;
  };
  Faces next;
  next.reserve(faces.size() * 4);
  for (const Vector3i& f : faces) {
    const int a = f.x, b = f.y, c = f.z;
    const int ab = point(a, b), bc = point(b, c), ca = point(c, a);
    next.push_back({a, ab, ca});
    next.push_back({ab, b, bc});
    next.push_back({ca, bc, c});
    next.push_back({ab, bc, ca});
  }
  faces = std::move(next);
}

// Whether `iterations` splits of `faces` faces into `factor` each stay within
// 32-bit ids; vertices never outnumber the faces by more than the corners.
bool fitsIdRange(size_t faces, int iterations, size_t factor) {
  double count = double(faces);
  for (int i = 0; i < iterations; ++i) count *= double(factor);
  return 3.0 * count <= double(INT_MAX);
}

struct EdgeFaces {
  int faces = 0;
  int opposite1 = -1;
  int opposite2 = -1;
};

void loopStep(Points& points, Faces& faces) {
  const size_t n = points.size();
  std::vector<std::vector<int>> neighbours(n);
  HashMap<uint64_t, EdgeFaces> edges;
  edges.reserve(faces.size() * 2);
  for (const Vector3i& f : faces) {
    const int c[3] = {f.x, f.y, f.z};
    for (int k = 0; k < 3; ++k) {
      const int a = c[k], b = c[(k + 1) % 3], opposite = c[(k + 2) % 3];
      neighbours[size_t(a)].push_back(b);
      neighbours[size_t(b)].push_back(a);
      EdgeFaces& e = edges[edgeKey(a, b)];
      if (++e.faces == 1)
        e.opposite1 = opposite;
      else
        e.opposite2 = opposite;
    }
  }
  for (auto& list : neighbours) {
    std::sort(list.begin(), list.end());
    list.erase(std::unique(list.begin(), list.end()), list.end());
  }
  auto facesOf = [&](int a, int b) { return edges.find(edgeKey(a, b))->second.faces; };

  Points moved(n);
  Parallel::For(size_t(0), n, Parallel::CallSimplyMaker{}, [&](size_t v) {
    const Vector3d& p = points[v];
    const std::vector<int>& ring = neighbours[v];
    int boundary[2] = {-1, -1};
    int boundaryCount = 0;
    for (int u : ring)
      if (facesOf(int(v), u) == 1) {
        if (boundaryCount < 2) boundary[boundaryCount] = u;
        ++boundaryCount;
      }
    if (boundaryCount > 0) {
      moved[v] = boundaryCount == 2
                     ? 0.75 * p + 0.125 * points[size_t(boundary[0])] + 0.125 * points[size_t(boundary[1])]
                     : p;
      return;
    }
    const size_t valence = ring.size();
    if (valence <= 2) {
      moved[v] = p;
      return;
    }
    const double beta = valence == 3 ? 3.0 / 16.0 : 3.0 / (8.0 * double(valence));
    Vector3d q = (1.0 - double(valence) * beta) * p;
    for (int u : ring) q += beta * points[size_t(u)];
    moved[v] = q;
  });
  points = std::move(moved);

  splitFourWays(points, faces, [&](int a, int b) {
    const EdgeFaces& e = edges.find(edgeKey(a, b))->second;
    if (e.faces == 1) return 0.5 * (points[size_t(a)] + points[size_t(b)]);
    Vector3d q = 0.375 * (points[size_t(a)] + points[size_t(b)]);
    if (e.opposite1 >= 0) q += 0.125 * points[size_t(e.opposite1)];
    if (e.opposite2 >= 0) q += 0.125 * points[size_t(e.opposite2)];
    return q;
  });
}

}  // namespace

MeshSubdivider::~MeshSubdivider() = default;

std::unique_ptr<MeshOperatorStatus> MeshSubdivider::UpdateMesh(ProgressFn) {
  const size_t factor = type_ == Barycentric ? 3 : 4;
  if (type_ == Quad || type_ == Loop || type_ == Barycentric)
    if (!fitsIdRange(mesh_->GetValidFaces().count(), iterations_, factor))
      return std::make_unique<MeshOperatorStatus>(MeshOperatorStatus::InvalidParameter);
  switch (type_) {
    case Quad: return SubdivideQuad();
    case Loop: return SubdivideLoop();
    case Barycentric: return SubdivideBarycentric();
    default: return std::make_unique<MeshOperatorStatus>(MeshOperatorStatus::NotImplemented);
  }
}

std::unique_ptr<MeshOperatorStatus> MeshSubdivider::SubdivideQuad() {
  Points points;
  Faces faces;
  compactCopy(*mesh_, points, faces);
  for (int i = 0; i < iterations_; ++i)
    splitFourWays(points, faces, [&](int a, int b) { return 0.5 * (points[size_t(a)] + points[size_t(b)]); });
  mesh_->BuildMesh(points, faces);
  return std::make_unique<MeshOperatorStatus>(0);
}

std::unique_ptr<MeshOperatorStatus> MeshSubdivider::SubdivideLoop() {
  Points points;
  Faces faces;
  compactCopy(*mesh_, points, faces);
  for (int i = 0; i < iterations_; ++i) loopStep(points, faces);
  mesh_->BuildMesh(points, faces);
  return std::make_unique<MeshOperatorStatus>(0);
}

std::unique_ptr<MeshOperatorStatus> MeshSubdivider::SubdivideBarycentric() {
  for (int i = 0; i < iterations_; ++i) {
    const FaceBitSet faces = mesh_->GetValidFaces();
    for (FaceId f : faces) mesh_->DivideFace(f, mesh_->GetFaceCenter(f));
  }
  return std::make_unique<MeshOperatorStatus>(0);
}

}  // namespace wold
