#include <gtest/gtest.h>
#include <tbb/global_control.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "Tessel/core/Tessel.h"
#include "Tessel/remesh/MeshSubdivider.h"
#include "support/MeshBuilders.h"
#include "support/TestData.h"

using namespace wold;

namespace {

std::shared_ptr<Tessel> shared(Tessel mesh) { return std::make_shared<Tessel>(std::move(mesh)); }

int run(const std::shared_ptr<Tessel>& mesh, MeshSubdivider::SubdivideType type, int iterations) {
  MeshSubdivider subdivider(mesh);
  subdivider.SetSubdivideType(type);
  subdivider.SetSubdivideIter(iterations);
  return subdivider.Update({})->code;
}

void expectNear(const Vector3d& a, const Vector3d& b) {
  EXPECT_NEAR(a.x, b.x, 1e-12);
  EXPECT_NEAR(a.y, b.y, 1e-12);
  EXPECT_NEAR(a.z, b.z, 1e-12);
}

// A closed sphere made irregular: two holes that meet at one vertex (four
// boundary neighbours there), a face divided at its centre (valence 3), two
// flipped edges and a free face slot, so that neither the vertex, edge nor
// face ids are compact or in order of first use.
Tessel irregularMesh(int rings, int segments) {
  Tessel m = testmesh::sphere(rings, segments);
  const FaceId first(segments + 1);
  const VertId shared = m.GetFaceVerts(first)[0];
  FaceId second;
  for (FaceId f(0); f.id < int(m.RawFaceCount()); ++f.id) {
    const auto c = m.GetFaceVerts(f);
    int common = 0;
    for (const VertId v : c) common += (v == shared) + (v == m.GetFaceVerts(first)[1]) + (v == m.GetFaceVerts(first)[2]);
    if (common == 1 && (c[0] == shared || c[1] == shared || c[2] == shared)) second = f;
  }
  m.RemoveFace(first);
  m.RemoveFace(second);
  m.DivideFace(FaceId(int(m.RawFaceCount()) / 2));
  FlipEdgeInfo info;
  for (const int e : {3 * segments + 2, 5 * segments + 1}) m.FlipEdge(EdgeId(e), info);
  m.AppendVertex(Vector3d(3, 3, 3));
  return m;
}

// Positions weighted by their index (so that a renumbering shows), and an
// FNV-1a hash of the face list.
struct Digest {
  size_t verts = 0, faces = 0;
  uint64_t faceHash = 0;
  double weighted = 0;
  uint64_t edgeHash = 0;  // the edge records and each face's edges
};

Digest digest(const Tessel& m) {
  Digest d;
  d.verts = m.RawVertexCount();
  d.faces = m.RawFaceCount();
  d.faceHash = 1469598103934665603ull;
  for (FaceId f(0); f.id < int(m.RawFaceCount()); ++f.id)
    for (const VertId v : m.GetFaceVerts(f)) d.faceHash = (d.faceHash ^ uint64_t(uint32_t(v.id))) * 1099511628211ull;
  for (VertId v(0); v.id < int(m.RawVertexCount()); ++v.id) {
    const Vector3d p = m.GetVertex(v);
    d.weighted += double(v.id + 1) * (p.x + 2 * p.y + 3 * p.z);
  }
  d.edgeHash = 1469598103934665603ull;
  auto mix = [&](int value) { d.edgeHash = (d.edgeHash ^ uint64_t(uint32_t(value))) * 1099511628211ull; };
  for (const EdgeRecord& r : m.EdgeRecords().vec_)
    for (const int value : {r.e1.v.id, r.e1.f.id, r.e2.v.id, r.e2.f.id}) mix(value);
  for (const Index<EdgeId, 3>& slots : m.FaceEdgeRecords().vec_)
    for (const EdgeId e : slots) mix(e.id);
  return d;
}

// The valid faces with their corners renumbered in order of first use, built
// afresh.
Tessel freshCopy(const Tessel& m) {
  std::vector<int> index(m.RawVertexCount(), -1);
  std::vector<Vector3d> points;
  std::vector<Vector3i> faces;
  for (const FaceId f : m.GetValidFaces()) {
    int c[3];
    for (int k = 0; k < 3; ++k) {
      int& i = index[size_t(m.GetFaceVerts(f)[k].id)];
      if (i < 0) {
        i = int(points.size());
        points.push_back(m.GetVertex(m.GetFaceVerts(f)[k]));
      }
      c[k] = i;
    }
    faces.push_back({c[0], c[1], c[2]});
  }
  return Tessel(points, faces);
}

// Two faces on the same three corners.
Tessel pillow() {
  return Tessel(std::vector<Vector3d>{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, std::vector<Vector3i>{{0, 1, 2}, {0, 2, 1}});
}

// A twisted strip of six quads: one edge always joins its faces the same way.
Tessel twistedStrip() {
  std::vector<Vector3d> points;
  std::vector<Vector3i> faces;
  constexpr int kQuads = 6;
  for (int i = 0; i < kQuads; ++i) {
    const double a = 2 * 3.141592653589793 * i / kQuads;
    points.emplace_back(std::cos(a), std::sin(a), 0.2);
    points.emplace_back(std::cos(a), std::sin(a), -0.2);
  }
  for (int i = 0; i < kQuads; ++i) {
    const bool last = i + 1 == kQuads;
    const int top = 2 * i, bottom = 2 * i + 1, nextTop = last ? 1 : 2 * i + 2, nextBottom = last ? 0 : 2 * i + 3;
    faces.push_back({top, bottom, nextBottom});
    faces.push_back({top, nextBottom, nextTop});
  }
  return Tessel(points, faces);
}

}  // namespace

TEST(MeshSubdivider, QuadSplitOfATriangleNumbersCornersThenEdgePoints) {
  auto mesh = shared(testmesh::triangle());
  const Tessel before = *mesh;
  ASSERT_EQ(run(mesh, MeshSubdivider::Quad, 1), 0);
  EXPECT_EQ(mesh->GetValidVerts().count(), 6u);
  EXPECT_EQ(mesh->GetValidFaces().count(), 4u);
  const Vector3d a = before.GetVertex(VertId(0)), b = before.GetVertex(VertId(1)), c = before.GetVertex(VertId(2));
  const Vector3d expected[6] = {a, b, c, 0.5 * (a + b), 0.5 * (b + c), 0.5 * (c + a)};
  for (int i = 0; i < 6; ++i) expectNear(mesh->GetVertex(VertId(i)), expected[i]);
  EXPECT_EQ(mesh->GetFaceVerts(FaceId(3)), (Index<VertId, 3>{VertId(3), VertId(4), VertId(5)}));
}

TEST(MeshSubdivider, QuadCountsOnAClosedMeshAndIsolatedVerticesGo) {
  Tessel cube = testmesh::cube();
  cube.AppendVertex(Vector3d(5, 5, 5));
  auto mesh = shared(std::move(cube));
  ASSERT_EQ(run(mesh, MeshSubdivider::Quad, 2), 0);
  EXPECT_EQ(mesh->GetValidFaces().count(), 16u * 12u);
  EXPECT_EQ(testmesh::eulerCharacteristic(*mesh), 2);
  EXPECT_EQ(mesh->RawVertexCount(), mesh->GetValidVerts().count());
  EXPECT_TRUE(testmesh::consistent(*mesh));
}

TEST(MeshSubdivider, LoopOnATriangleUsesTheBoundaryRule) {
  auto mesh = shared(testmesh::triangle());
  const Tessel before = *mesh;
  ASSERT_EQ(run(mesh, MeshSubdivider::Loop, 1), 0);
  const Vector3d a = before.GetVertex(VertId(0)), b = before.GetVertex(VertId(1)), c = before.GetVertex(VertId(2));
  const Vector3d a2 = 0.75 * a + 0.125 * b + 0.125 * c, b2 = 0.75 * b + 0.125 * a + 0.125 * c,
                 c2 = 0.75 * c + 0.125 * a + 0.125 * b;
  const Vector3d expected[6] = {a2, b2, c2, 0.5 * (a2 + b2), 0.5 * (b2 + c2), 0.5 * (c2 + a2)};
  for (int i = 0; i < 6; ++i) expectNear(mesh->GetVertex(VertId(i)), expected[i]);
}

TEST(MeshSubdivider, LoopMovesTetrahedronCornersBySevenSixteenths) {
  auto mesh = shared(testmesh::tetrahedron());
  const Tessel before = *mesh;
  ASSERT_EQ(run(mesh, MeshSubdivider::Loop, 1), 0);
  ASSERT_EQ(mesh->GetValidFaces().count(), 16u);
  // The compact copy meets the corners in the order of the first faces; map
  // them back by nearest old corner.
  Vector3d sum;
  for (int i = 0; i < 4; ++i) sum += before.GetVertex(VertId(i));
  for (int i = 0; i < 4; ++i) {
    const Vector3d p = before.GetVertex(VertId(i));
    const Vector3d expected = (7.0 / 16.0) * p + (3.0 / 16.0) * (sum - p);
    double best = 1e9;
    for (int j = 0; j < 4; ++j) best = std::min(best, distance(mesh->GetVertex(VertId(j)), expected));
    EXPECT_NEAR(best, 0, 1e-12) << i;
  }
  // An edge point: 3/8 of its ends (moved) and 1/8 of the two opposite corners.
  const Vector3d c[4] = {mesh->GetVertex(VertId(0)), mesh->GetVertex(VertId(1)), mesh->GetVertex(VertId(2)),
                         mesh->GetVertex(VertId(3))};
  const Vector3d ab = mesh->GetVertex(VertId(4));
  const Vector3d cSum = c[0] + c[1] + c[2] + c[3];
  EXPECT_NEAR(distance(ab, 0.375 * (c[0] + c[1]) + 0.125 * (cSum - c[0] - c[1])), 0, 1e-12);
  EXPECT_TRUE(testmesh::consistent(*mesh));
}

TEST(MeshSubdivider, BarycentricKeepsIdsAndIsolatedVertices) {
  Tessel cube = testmesh::cube();
  const VertId lone = cube.AppendVertex(Vector3d(5, 5, 5));
  auto mesh = shared(std::move(cube));
  const Tessel before = *mesh;
  ASSERT_EQ(run(mesh, MeshSubdivider::Barycentric, 1), 0);
  EXPECT_EQ(mesh->GetValidFaces().count(), 36u);
  EXPECT_EQ(mesh->RawVertexCount(), before.RawVertexCount() + 12);
  for (int i = 0; i < int(before.RawVertexCount()); ++i) EXPECT_EQ(mesh->GetVertex(VertId(i)), before.GetVertex(VertId(i)));
  expectNear(mesh->GetVertex(VertId(int(before.RawVertexCount()))), before.GetFaceCenter(FaceId(0)));
  EXPECT_EQ(mesh->GetVertex(lone), Vector3d(5, 5, 5));
  ASSERT_EQ(run(mesh, MeshSubdivider::Barycentric, 2), 0);
  EXPECT_EQ(mesh->GetValidFaces().count(), 36u * 9u);
}

TEST(MeshSubdivider, SettersAndBadSchemes) {
  for (int n : {0, -5, 1}) {
    auto mesh = shared(testmesh::tetrahedron());
    MeshSubdivider subdivider(mesh);
    subdivider.SetSubdivideCreateVertex(n);
    ASSERT_EQ(subdivider.Update({})->code, 0);
    EXPECT_EQ(mesh->GetValidFaces().count(), 16u) << n;
  }
  auto mesh = shared(testmesh::tetrahedron());
  const Tessel before = *mesh;
  EXPECT_EQ(run(mesh, MeshSubdivider::SubdivideType(7), 1), 3);
  EXPECT_EQ(mesh->RawFaceCount(), before.RawFaceCount());
  // A count past the 32-bit ids is refused before anything is allocated.
  EXPECT_EQ(run(mesh, MeshSubdivider::Loop, 40), 4);
  EXPECT_EQ(mesh->RawFaceCount(), before.RawFaceCount());
  EXPECT_EQ(MeshSubdivider().Update({})->code, 1);
  auto empty = std::make_shared<Tessel>();
  EXPECT_EQ(run(empty, MeshSubdivider::Quad, 2), 0);
  EXPECT_EQ(empty->RawVertexCount(), 0u);
}

TEST(MeshSubdivider, LoopOfAToothStaysClosedAndShrinksLittle) {
  TESSEL_REQUIRE_DATA(path, "dental/case0_tooth11.obj");
  auto mesh = shared(testdata::readObj(path));
  const size_t faces = mesh->GetValidFaces().count();
  const Box3d box = mesh->ComputeBoundBox();
  ASSERT_EQ(run(mesh, MeshSubdivider::Loop, 1), 0);
  EXPECT_EQ(mesh->GetValidFaces().count(), 4 * faces);
  EXPECT_TRUE(testmesh::consistent(*mesh));
  // Pinned as for the small fixture.
  const Digest d = digest(*mesh);
  EXPECT_EQ(d.verts, 13570u);
  EXPECT_EQ(d.faceHash, 13995824614775542572ull);
  EXPECT_NEAR(d.weighted, 4087348308.7979937, 1e-9 * 4087348308.7979937);
  const Box3d after = mesh->ComputeBoundBox();
  EXPECT_TRUE(box.contains(after.min) && box.contains(after.max));
}

TEST(MeshSubdivider, LoopAndQuadResultsArePinned) {
  const Tessel irregular = irregularMesh(6, 8);
  ASSERT_TRUE(testmesh::consistent(irregular));
  // The irregular fixture has what it is for: six boundary edges, a vertex
  // on four of them and one of valence 3.
  int boundaryEdges = 0, fourBoundary = 0, valenceThree = 0;
  for (EdgeId e(0); e.id < int(irregular.RawEdgeCount()); ++e.id) boundaryEdges += irregular.Valid(e) && irregular.IsBoundary(e);
  for (VertId v(0); v.id < int(irregular.RawVertexCount()); ++v.id) {
    int onBoundary = 0;
    for (int k = 0; k < irregular.GetVertexEdgesCount(v); ++k) onBoundary += irregular.IsBoundary(irregular.FindEdge(v, k));
    fourBoundary += onBoundary == 4;
    valenceThree += irregular.GetVertexEdgesCount(v) == 3;
  }
  EXPECT_EQ(boundaryEdges, 6);
  EXPECT_EQ(fourBoundary, 1);
  EXPECT_GE(valenceThree, 1);

  // Recorded from the hash-table implementation the faster one replaced:
  // positions, faces and the mesh's edge records. The pillow's split is not
  // manifold (the rebuild drops half its faces); the strip keeps an
  // orientation conflict for the rebuild to repair.
  const Tessel inputs[] = {irregular, pillow(), twistedStrip()};
  struct Case {
    int input;
    MeshSubdivider::SubdivideType type;
    int iterations;
    Digest expected;
  };
  const Case cases[] = {
      {0, MeshSubdivider::Quad, 2, {652, 1280, 8883835832428776798ull, -144417.44326753388, 9367875591878964502ull}},
      {0, MeshSubdivider::Loop, 1, {166, 320, 16280551466147835987ull, -8470.5996007940957, 9405986142888324970ull}},
      {0, MeshSubdivider::Loop, 2, {652, 1280, 8883835832428776798ull, -128738.3970077024, 9367875591878964502ull}},
      {0, MeshSubdivider::Loop, 3, {2584, 5120, 8606950942357364397ull, -2069835.6177434451, 7989620744798057972ull}},
      {1, MeshSubdivider::Loop, 2, {15, 16, 6562448794537501740ull, 128.541015625, 4402186823773610661ull}},
      {2, MeshSubdivider::Quad, 1, {36, 48, 16570339276088302733ull, -198.33007150448077, 6864046888108106287ull}},
      {2, MeshSubdivider::Loop, 2, {120, 192, 13618824056998396848ull, -1697.5976718537493, 10295689941875043404ull}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "input " << c.input << ", scheme " << int(c.type) << ", " << c.iterations
                                    << " iterations");
    auto mesh = shared(inputs[c.input]);
    ASSERT_EQ(run(mesh, c.type, c.iterations), 0);
    const Digest d = digest(*mesh);
    EXPECT_EQ(d.verts, c.expected.verts);
    EXPECT_EQ(d.faces, c.expected.faces);
    EXPECT_EQ(d.faceHash, c.expected.faceHash);
    EXPECT_NEAR(d.weighted, c.expected.weighted, 1e-9 * std::abs(c.expected.weighted));
    EXPECT_EQ(d.edgeHash, c.expected.edgeHash);
    // The strip's conflict edge stays one, there and in its refinement.
    EXPECT_EQ(testmesh::consistent(*mesh), testmesh::consistent(inputs[c.input]));
    // A mesh as its bulk build left it has its edges read off, not paired;
    // the edited fixture rebuilt in the order of its compact copy is one.
    if (c.input != 0) continue;
    auto fresh = shared(freshCopy(inputs[c.input]));
    ASSERT_EQ(run(fresh, c.type, c.iterations), 0);
    const Digest f = digest(*fresh);
    EXPECT_EQ(f.faceHash, d.faceHash);
    EXPECT_EQ(f.edgeHash, d.edgeHash);
    EXPECT_EQ(f.weighted, d.weighted);
  }
}

TEST(MeshSubdivider, LoopIsTheSameOnOneThreadAndOnAll) {
  const Tessel input = irregularMesh(60, 120);
  auto many = shared(input), one = shared(input);
  ASSERT_EQ(run(many, MeshSubdivider::Loop, 2), 0);
  {
    tbb::global_control single(tbb::global_control::max_allowed_parallelism, 1);
    ASSERT_EQ(run(one, MeshSubdivider::Loop, 2), 0);
  }
  ASSERT_EQ(one->RawVertexCount(), many->RawVertexCount());
  ASSERT_EQ(one->RawFaceCount(), many->RawFaceCount());
  EXPECT_EQ(std::memcmp(one->VertRecords().vec_.data(), many->VertRecords().vec_.data(),
                        one->RawVertexCount() * sizeof(Vector3d)), 0);
  EXPECT_EQ(std::memcmp(one->FaceRecords().vec_.data(), many->FaceRecords().vec_.data(),
                        one->RawFaceCount() * sizeof(Index<VertId, 3>)), 0);
}

// The refined mesh's edges are derived from the coarse ones rather than
// paired afresh; they must be what a build from its own arrays makes, also
// where the derivation gives way (two faces on the same three corners).
TEST(MeshSubdivider, RefinedRecordsAreThoseOfABuildFromItsArrays) {
  const Tessel inputs[] = {irregularMesh(6, 8), pillow()};
  for (const Tessel& input : inputs)
    for (const auto type : {MeshSubdivider::Loop, MeshSubdivider::Quad})
      for (const int iterations : {1, 2}) {
        SCOPED_TRACE(testing::Message() << input.RawFaceCount() << " faces, scheme " << int(type) << ", "
                                        << iterations << " iterations");
        auto mesh = shared(input);
        ASSERT_EQ(run(mesh, type, iterations), 0);
        const Tessel fresh(mesh->VertRecords().vec_, mesh->FaceRecords().vec_);
        EXPECT_EQ(mesh->FaceRecords().vec_, fresh.FaceRecords().vec_);
        EXPECT_EQ(mesh->EdgeRecords().vec_, fresh.EdgeRecords().vec_);
        EXPECT_EQ(mesh->FaceEdgeRecords().vec_, fresh.FaceEdgeRecords().vec_);
        ASSERT_EQ(mesh->RawVertexCount(), fresh.RawVertexCount());
        for (VertId v(0); v.id < int(mesh->RawVertexCount()); ++v.id) {
          ASSERT_EQ(mesh->GetVertexEdgesCount(v), fresh.GetVertexEdgesCount(v)) << v.id;
          for (int k = 0; k < mesh->GetVertexEdgesCount(v); ++k) EXPECT_EQ(mesh->FindEdge(v, k), fresh.FindEdge(v, k));
        }
        EXPECT_EQ(mesh->GetValidFaces(), fresh.GetValidFaces());
        EXPECT_EQ(mesh->GetValidVerts(), fresh.GetValidVerts());
        EXPECT_TRUE(testmesh::consistent(*mesh));
      }
}

