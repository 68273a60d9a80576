/*
 * Builds small meshes with known vertex and face numbering and checks a mesh's stored records
 * against one another. The builders fill position and corner arrays and hand them to the Tessel
 * constructor; grid and sphere take theirs from the generated namespace. checkConsistency goes
 * through reference counts, edges, faces and vertices in that order and returns at the first
 * mismatch. The measures at the end skip dead records, so they also work on meshes with holes in
 * their numbering.
 */
#include "support/MeshBuilders.h"
#include "support/GeneratedMeshes.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <utility>
#include <vector>

#include <fmt/format.h>

using namespace wold;

namespace testmesh {

Tessel triangle() { return Tessel(std::vector<double>{0, 0, 0, 1, 0, 0, 0, 1, 0}, std::vector<int>{0, 1, 2}); }

Tessel tetrahedron() {
  const std::vector<double> p{0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1};
  const std::vector<int> f{0, 2, 1, 0, 1, 3, 1, 2, 3, 0, 3, 2};
  return Tessel(p, f);
}

Tessel cube() {
  const std::vector<double> p{0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 0, 0, 1, 1, 0, 1, 1, 1, 1, 0, 1, 1};
  // The bottom is wound 0, 2, 1 so that its normal points down: (1,1,0) x (1,0,0) = (0,0,-1).
  // Every other side is likewise counter-clockwise seen from outside.
  const std::vector<int> f{0, 2, 1, 0, 3, 2, 4, 5, 6, 4, 6, 7, 0, 1, 5, 0, 5, 4,
                           1, 2, 6, 1, 6, 5, 2, 3, 7, 2, 7, 6, 3, 0, 4, 3, 4, 7};
  return Tessel(p, f);
}

Tessel grid(int n) {
  const auto m = generated::grid(n);
  return Tessel(m.coords, m.indices);
}

Tessel fan(int k, bool closed) {
  std::vector<Vector3d> p{{0, 0, 0}};
  for (int i = 0; i < k; ++i) p.emplace_back(std::cos(6.283185307 * i / k), std::sin(6.283185307 * i / k), 0);
  std::vector<Vector3i> f;
  // The modulo joins the last rim vertex to the first: with k = 6 and i = 5 the face is 0, 6, 1.
  // The open fan stops one face earlier, yet all k rim vertices exist.
  for (int i = 0; i < (closed ? k : k - 1); ++i) f.push_back({0, 1 + i, 1 + (i + 1) % k});
  return Tessel(p, f);
}

Tessel sphere(int rings, int segments, double radius) {
  const auto m = generated::sphere(rings, segments, radius);
  return Tessel(m.coords, m.indices);
}

bool edgesAreUnique(const Tessel& mesh) {
  std::set<std::pair<int, int>> pairs;
  for (int e = 0; e < int(mesh.RawEdgeCount()); ++e) {
    if (mesh.EdgeRefCounts()[e] < 0) continue;
    const EdgeRecord& r = mesh.EdgeRecords()[EdgeId(e)];
    // Ordering the two ends makes 3-7 and 7-3 the same key, so the direction in which an edge is
    // stored does not hide a duplicate.
    if (!pairs.insert(std::minmax(r.e1.v.id, r.e2.v.id)).second) return false;
  }
  return true;
}

std::string checkConsistency(const Tessel& mesh) {
  const auto& vrefs = mesh.VertexRefCounts();
  const auto& erefs = mesh.EdgeRefCounts();
  const auto& frefs = mesh.FaceRefCounts();
  const auto& edges = mesh.EdgeRecords();
  const auto& corners = mesh.FaceRecords();
  const auto& slots = mesh.FaceEdgeRecords();
  const auto& lists = mesh.VertexEdgeLists();

  for (const ArrayReference* refs : {&vrefs, &erefs, &frefs}) {
    size_t freeSlots = 0;
    for (int c : refs->counts()) freeSlots += c < 0;
    if (freeSlots != refs->freeCount()) return "free slots differ from the freed queue";
    // The set drops repeated ids, so a smaller size reveals one queued twice. With the equal
    // totals above, the queue then holds exactly the free slots.
    std::set<int> queued(refs->freed().begin(), refs->freed().end());
    if (queued.size() != refs->freeCount()) return "an id is queued twice";
    for (int id : queued)
      if ((*refs)[id] != -1) return fmt::format("queued id {} is not free", id);
  }

  for (int e = 0; e < int(erefs.size()); ++e) {
    const int c = erefs[e];
    if (c < 0) continue;
    const EdgeRecord& r = edges[EdgeId(e)];
    if (!mesh.IsNewOrValid(r.e1.v) || !mesh.IsNewOrValid(r.e2.v) || r.e1.v == r.e2.v)
      return fmt::format("edge {} has bad ends", e);
    // An edge counts its sides that have a face, so 0 is legal for an edge without faces.
    if (c != int(r.e1.f.isValid()) + int(r.e2.f.isValid())) return fmt::format("edge {} count {} disagrees", e, c);
    for (int k = 0; k < 2; ++k) {
      const EdgeSide& s = r.side(k);
      if (!lists.contains(s.v.id, e)) return fmt::format("edge {} missing from list of {}", e, s.v.id);
      if (!s.f.isValid()) continue;
      if (!mesh.Valid(s.f)) return fmt::format("edge {} names dead face {}", e, s.f.id);
      const auto& t = corners[s.f];
      bool found = false;
      // The face must hold this edge in slot j, running from corner j to the next corner. For
      // corners 4, 7, 9, slot 1 belongs to the side that starts at 7, with 9 on the other side.
      for (int j = 0; j < 3; ++j)
        if (slots[s.f][j] == EdgeId(e)) found = t[j] == s.v && t[(j + 1) % 3] == r.side(k ^ 1).v;
      if (!found) return fmt::format("edge {} side {} does not match face {}", e, k, s.f.id);
    }
  }

  // The edge pass went from edges to faces; this one goes back, so a slot pointing at an edge that
  // does not name the face is caught too.
  for (int f = 0; f < int(frefs.size()); ++f) {
    const bool live = frefs[f] >= 1;
    if (live != mesh.GetValidFaces().test(FaceId(f))) return fmt::format("face {} valid bit disagrees", f);
    if (!live) continue;
    const auto& t = corners[FaceId(f)];
    for (int k = 0; k < 3; ++k) {
      const EdgeId e = slots[FaceId(f)][k];
      if (!mesh.Valid(e)) return fmt::format("face {} slot {} names dead edge", f, k);
      if (!mesh.Valid(t[k]) || !mesh.GetValidVerts().test(t[k]))
        return fmt::format("face {} corner {} not valid", f, k);
      const EdgeRecord& r = edges[e];
      const bool ok = (r.e1.v == t[k] && r.e1.f == FaceId(f) && r.e2.v == t[(k + 1) % 3]) ||
                      (r.e2.v == t[k] && r.e2.f == FaceId(f) && r.e1.v == t[(k + 1) % 3]);
      if (!ok) return fmt::format("face {} slot {} not on its edge's side", f, k);
    }
  }

  for (int v = 0; v < int(vrefs.size()); ++v) {
    const int c = vrefs[v];
    if (c < 0) {
      if (!lists.empty(v)) return fmt::format("free vertex {} keeps edges", v);
      continue;
    }
    if (size_t(c) != lists.count(v)) return fmt::format("vertex {} count {} != list length", v, c);
    for (int e : lists.values(v)) {
      if (!mesh.IsNewOrValid(EdgeId(e))) return fmt::format("vertex {} lists dead edge {}", v, e);
      const EdgeRecord& r = edges[EdgeId(e)];
      if (r.e1.v != VertId(v) && r.e2.v != VertId(v)) return fmt::format("vertex {} lists foreign edge {}", v, e);
    }
  }
  return {};
}

// Records with a count of 0, such as edges without faces, are left out. The cube gives 8 - 18 + 12
// = 2.
long eulerCharacteristic(const Tessel& mesh) {
  long v = 0, e = 0, f = 0;
  for (int c : mesh.VertexRefCounts().counts()) v += c >= 1;
  for (int c : mesh.EdgeRefCounts().counts()) e += c >= 1;
  for (int c : mesh.FaceRefCounts().counts()) f += c >= 1;
  return v - e + f;
}

// Sums the signed tetrahedra between the origin and each face. The parts outside the solid cancel
// only if the mesh is closed; the tetrahedron above gets 1/6, all of it from face 1, 2, 3.
double signedVolume(const Tessel& mesh) {
  double volume = 0;
  for (FaceId t : mesh.FaceIndexIter()) {
    const Index<VertId, 3> c = mesh.GetFaceVerts(t);
    volume += dot(mesh.GetVertex(c[0]), cross(mesh.GetVertex(c[1]), mesh.GetVertex(c[2]))) / 6.0;
  }
  return volume;
}

}  // namespace testmesh
