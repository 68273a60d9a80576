/*
 * Checks how one mesh is copied into another and how the ids of the copies are found afterwards.
 * The operator tests hand MeshAppend a shared target, which Update changes in place, and then
 * compare the target with the answers of GetAppendedVert and GetAppendedFace. The later tests call
 * the alg functions directly and read the maps these fill, from source to target and back.
 * Throughout, an invalid id stands for an element that has no copy.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Tessel/core/Tessel.h"
#include "Tessel/repair/MeshAppend.h"
#include "Tessel/repair/MeshUtils.h"
#include "support/LogCapture.h"
#include "support/MeshBuilders.h"

using namespace wold;

namespace {

// The mesh comes in by value, so a named argument is copied and stays unchanged: shared(sphere)
// called twice yields two independent meshes.
std::shared_ptr<Tessel> shared(Tessel mesh) { return std::make_shared<Tessel>(std::move(mesh)); }

// Runs the operator on `target` with the given meshes and mode.
std::unique_ptr<MeshOperatorStatus> append(MeshAppend& op, const std::vector<std::shared_ptr<Tessel>>& meshes,
                                           MeshAppend::AppendMode mode) {
  // Replaces the operator's earlier list, so one operator can be run again with other meshes.
  op.SetAppendMesh(meshes);
  op.SetAppendMode(mode);
  return op.Update({});
}

// Triangles (0, 0, 0) (1, 0, 0) (0, 1, 0) and one touching it at (0, 0, 0),
// written there as -0 in x.
Tessel firstTriangle() { return testmesh::triangle(); }
// -0.0 equals 0.0 in a comparison but has different bits, so a vertex lookup that hashed or
// compared raw bytes would miss the match that shared mode has to find.
Tessel touchingTriangle() {
  return Tessel(std::vector<Vector3d>{{-0.0, 0, 0}, {-1, 0, 0}, {0, -1, 0}}, std::vector<Vector3i>{{0, 1, 2}});
}

}  // namespace

TEST(MeshAppend, NoCandidatesAndUnknownModeFail) {
  testlog::LogCapture log;
  auto target = shared(testmesh::cube());
  MeshAppend op(target);
  // Nothing has been added yet. The lookup two lines further on must then answer an invalid id
  // instead of reading a map that does not exist.
  const auto none = op.Update({});
  EXPECT_EQ(none->code, 1000);
  EXPECT_EQ(none->ToString(), "NoCandidates");
  EXPECT_EQ(op.GetAppendedVert(0, VertId(0)), VertId());

  // The value 2 is cast in to get a mode the operator does not know. The failure must leave the
  // cube at its 12 faces and 8 vertices and must not leave a map behind.
  const auto bad = append(op, {shared(testmesh::tetrahedron())}, MeshAppend::AppendMode(2));
  EXPECT_EQ(bad->code, 1);
  EXPECT_EQ(bad->ToString(), "InvalidMesh");
  EXPECT_EQ(target->ValidFaceCount(), 12u);
  EXPECT_EQ(target->RawVertexCount(), 8u);
  EXPECT_EQ(op.GetAppendedVert(0, VertId(0)), VertId());
  EXPECT_EQ(AppendOperatorStatus(0).ToString(), "Success");
}

TEST(MeshAppend, RefusesNullAndItsOwnMesh) {
  testlog::LogCapture log;
  auto target = shared(testmesh::cube());
  const Tessel other = testmesh::triangle();
  MeshAppend op(target);
  // The return value tells whether the mesh was taken: 0 for the null pointer and for the target,
  // whether given by pointer or by reference, and 1 for another mesh.
  EXPECT_EQ(op.AddAppendMesh(std::shared_ptr<Tessel>()), 0);
  EXPECT_EQ(op.AddAppendMesh(target), 0);
  EXPECT_EQ(op.AddAppendMesh(*target), 0);
  EXPECT_EQ(log.texts(), (std::vector<std::string>{"input mesh is nullptr.", "appendMesh is same the main mesh",
                                                   "appendMesh is same the main mesh"}));
  for (const auto& [level, text] : log.lines()) EXPECT_EQ(level, 4);
  EXPECT_EQ(op.AddAppendMesh(other), 1);
  // The list is emptied first: only `other` is gone, three of four accepted.
  EXPECT_EQ(op.SetAppendMesh({shared(other), nullptr, shared(other), shared(other)}), 3);
  ASSERT_EQ(op.Update({})->code, 0);
  EXPECT_EQ(target->ValidFaceCount(), 15u);
  // The refused null takes up no index, so the accepted meshes are 0, 1 and 2. The cube's faces
  // are 0 to 11 and each triangle adds one, which puts the face of mesh 2 at 14.
  EXPECT_EQ(op.GetAppendedFace(2, FaceId(0)), FaceId(14));
}

TEST(MeshAppend, SimpleModeRenumbersTheVerticesInUse) {
  // Vertex 1 was never used (count 0); removing face 1 frees vertex 3.
  Tessel source(std::vector<Vector3d>{{0, 0, 0}, {9, 9, 9}, {1, 0, 0}, {2, 2, 0}, {0, 1, 0}},
                std::vector<Vector3i>{{0, 2, 4}, {2, 3, 4}});
  ASSERT_EQ(source.RemoveFace(FaceId(1)), MeshResult::Ok);
  auto target = std::make_shared<Tessel>();
  MeshAppend op(target);
  ASSERT_EQ(op.AddAppendMesh(source), 1);
  ASSERT_EQ(op.Update({})->code, 0);
  // Vertices in use keep their order and close the gaps: 0, 2 and 4 become 0, 1 and 2. The last
  // two rows ask for an id past the end and a negative one, and both must come back as invalid.
  const struct {
    int source, target;
  } verts[] = {{0, 0}, {1, -1}, {2, 1}, {3, -1}, {4, 2}, {5, -1}, {-1, -1}};
  for (const auto& k : verts) {
    SCOPED_TRACE(k.source);
    EXPECT_EQ(op.GetAppendedVert(0, VertId(k.source)), VertId(k.target));
    if (k.target >= 0) {
      EXPECT_EQ(target->GetVertex(VertId(k.target)), source.GetVertex(VertId(k.source)));
    }
  }
  EXPECT_EQ(op.GetAppendedFace(0, FaceId(0)), FaceId(0));
  EXPECT_EQ(op.GetAppendedFace(0, FaceId(1)), FaceId());
  // Only one mesh was appended, so mesh index 1 is out of range and has to answer an invalid id
  // too.
  EXPECT_EQ(op.GetAppendedFace(1, FaceId(0)), FaceId());
  EXPECT_EQ(target->RawVertexCount(), 3u);
  EXPECT_EQ(target->GetFaceVerts(FaceId(0)), (Index<VertId, 3>{VertId(0), VertId(1), VertId(2)}));
}

TEST(MeshAppend, SharedModeMapsASecondCopyOntoTheFirst) {
  const Tessel sphere = testmesh::sphere(6, 8);
  auto target = std::make_shared<Tessel>();
  MeshAppend op(target);
  // The first copy goes into an empty target and supplies all vertices; the second then finds each
  // of its positions already there.
  ASSERT_EQ(append(op, {shared(sphere), shared(sphere)}, MeshAppend::SharedVertices)->code, 0);
  EXPECT_EQ(target->ValidFaceCount(), sphere.ValidFaceCount());
  EXPECT_EQ(target->RawVertexCount(), sphere.RawVertexCount());
  for (VertId v : sphere.VertexIndicesIter()) {
    ASSERT_TRUE(op.GetAppendedVert(0, v).isValid());
    EXPECT_EQ(op.GetAppendedVert(1, v), op.GetAppendedVert(0, v));
  }
  for (FaceId f : sphere.FaceIndexIter()) {
    EXPECT_TRUE(op.GetAppendedFace(0, f).isValid());
    // The second copy's faces would lie on the first's, so they are not added and have no id in
    // the target, although their vertices do map to one.
    EXPECT_EQ(op.GetAppendedFace(1, f), FaceId());
  }
  EXPECT_TRUE(target->IsClosed());
  EXPECT_EQ(testmesh::checkConsistency(*target), "");

  // Onto a mesh that already holds the sphere nothing is added at all.
  auto full = shared(sphere);
  MeshAppend again(full);
  ASSERT_EQ(append(again, {shared(sphere)}, MeshAppend::SharedVertices)->code, 0);
  EXPECT_EQ(full->RawVertexCount(), sphere.RawVertexCount());
  EXPECT_EQ(full->ValidFaceCount(), sphere.ValidFaceCount());
  // Since nothing is added, each vertex must be mapped to the one already at its position, which
  // here has the same id.
  for (VertId v : sphere.VertexIndicesIter()) EXPECT_EQ(again.GetAppendedVert(0, v), v);
}

TEST(MeshAppend, TouchingPartsShareTheirVertexOnlyInSharedMode) {
  const struct {
    MeshAppend::AppendMode mode;
    size_t vertices;
    std::vector<std::string> stages;
  } cases[] = {{MeshAppend::Simple,
                6,
                {"MeshAppend - Simple append simple mesh(1/2) - add v: 3, add f: 1 ",
                 "MeshAppend - Simple append simple mesh(2/2) - add v: 3, add f: 1 ", "MeshAppend - Simple total "}},
               {MeshAppend::SharedVertices,
                5,
                {"MeshAppend - NonDuplicated mapping origin vertex ",
                 "MeshAppend - NonDuplicated Append merged mesh(1/2) - add v: 3, add f: 1 ",
                 "MeshAppend - NonDuplicated Append merged mesh(2/2) - add v: 2, add f: 1 ",
                 "MeshAppend - NonDuplicated total "}}};
  for (const auto& k : cases) {
    SCOPED_TRACE(int(k.mode));
    auto target = std::make_shared<Tessel>();
    MeshAppend op(target);
    // With the timer on, the operator logs one line per stage; the capture has to exist before
    // Update runs to receive them.
    op.TimerSet(true);
    testlog::LogCapture log;
    ASSERT_EQ(append(op, {shared(firstTriangle()), shared(touchingTriangle())}, k.mode)->code, 0);
    // Measured times differ from run to run, so each line is cut off before "elapsed time" and
    // only the fixed text is compared, trailing space included.
    std::vector<std::string> stages;
    for (const std::string& line : log.texts())
      if (const auto at = line.find("elapsed time"); at != std::string::npos) stages.push_back(line.substr(0, at));
    EXPECT_EQ(stages, k.stages);
    EXPECT_EQ(target->RawVertexCount(), k.vertices);
    EXPECT_EQ(target->ValidFaceCount(), 2u);
    // Both sides are truth values: the two first corners must be the same target vertex exactly
    // when the case expects 5 vertices (3 + 2) and not 6 (3 + 3).
    EXPECT_EQ(op.GetAppendedVert(1, VertId(0)) == op.GetAppendedVert(0, VertId(0)), k.vertices == 5);
    EXPECT_EQ(testmesh::checkConsistency(*target), "");
  }
}

TEST(AddMesh, CopiesARegionWithItsMaps) {
  const Tessel grid = testmesh::grid(2);  // 8 faces
  Tessel target = testmesh::triangle();
  // Only ids 0 to 5 fit in this set while the grid has faces up to 7, so faces 6 and 7 test the
  // lookup beyond its end.
  FaceBitSet region(6);  // ids past its size count as outside
  for (int f : {0, 1, 5}) region.set(FaceId(f));
  // Filled with a wrong size and stale ids on purpose: a map that was only extended, not reset,
  // would still show 77 for face 2, which is outside the region.
  WoldVector<FaceId, FaceId> faces(3, FaceId(77));
  WoldVector<VertId, VertId> verts;
  WoldVector<HEdgeId, EdgeId> edges;
  alg::addMesh(target, RegionMesh<FaceTag>(grid, &region), &faces, &verts, &edges);

  ASSERT_EQ(faces.size(), grid.RawFaceCount());
  ASSERT_EQ(verts.size(), grid.RawVertexCount());
  ASSERT_EQ(edges.size(), grid.RawEdgeCount());
  // The triangle already there plus the three faces of the region.
  EXPECT_EQ(target.ValidFaceCount(), 4u);
  int sharedEdges = 0;
  for (FaceId f : grid.FaceIndexIter()) {
    SCOPED_TRACE(f.id);
    const FaceId t = faces[f];
    EXPECT_EQ(t.isValid(), region.test(f));
    if (!t.isValid()) continue;
    const Index<VertId, 3> c = grid.GetFaceVerts(f);
    const Index<HEdgeId, 3> hs = target.HETriangleEdges(t);
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(target.GetFaceVerts(t)[k], verts[c[k]]);
      EXPECT_EQ(target.GetVertex(verts[c[k]]), grid.GetVertex(c[k]));
      // A shared edge ends with the half-edge of the later face.
      const Index<FaceId, 2> sides = grid.GetEdgeTriangles(grid.GetFaceEdges(f)[k]);
      // An invalid id is -1 and so loses against a real face. For an edge between faces 0 and 1
      // the result is 1; if the other side is outside the region, the inside face wins whatever
      // its id.
      const FaceId last = std::max(region.test(sides[0]) ? sides[0] : FaceId(), region.test(sides[1]) ? sides[1] : FaceId());
      if (last == f) {
        EXPECT_EQ(edges[grid.GetFaceEdges(f)[k]], hs[k]);
        // Counted under the same condition, so an edge inside the region adds one, not two. The
        // check after the loop makes sure that such an edge occurred at all.
        sharedEdges += region.test(sides[0]) && region.test(sides[1]);
      }
    }
  }
  EXPECT_GT(sharedEdges, 0);
  // Vertices no region face uses are not copied; they follow first use.
  int copied = 0;
  for (VertId v : grid.VertexIndicesIter()) copied += verts[v].isValid();
  EXPECT_EQ(size_t(copied), target.RawVertexCount() - 3);
  // The target's triangle holds vertices 0 to 2, so the first corner of the first copied face gets
  // the next id, 3.
  EXPECT_EQ(verts[grid.GetFaceVerts(FaceId(0))[0]], VertId(3));
  EXPECT_EQ(testmesh::checkConsistency(target), "");
}

TEST(AddMesh, AMeshAppendedToItselfDoublesOnce) {
  Tessel grid = testmesh::grid(3);
  const double area = MeshUtils::ComputeMeshSurfaceArea(grid);
  // Source and target are the same object, so the copy must stop at the faces present at the
  // start. The grid's 18 faces become 36; running on into the added ones would never end at that
  // number.
  alg::addMesh(grid, grid);
  EXPECT_EQ(grid.ValidFaceCount(), 36u);
  EXPECT_NEAR(MeshUtils::ComputeMeshSurfaceArea(grid), 2 * area, 1e-12);
  EXPECT_EQ(testmesh::checkConsistency(grid), "");
}

namespace {

// Every map of a part append.
struct AllMaps {
  // The maps from the source are hash maps and hold entries only for elements that were handled.
  // Those from the target are plain arrays indexed by target id, which is why the tests compare
  // their sizes with the target's.
  HashMap<FaceId, FaceId> s2tFaces;
  HashMap<VertId, VertId> s2tVerts;
  HashMap<EdgeId, HEdgeId> s2tEdges;
  WoldVector<FaceId, FaceId> t2sFaces;
  WoldVector<VertId, VertId> t2sVerts;
  WoldVector<HEdgeId, EdgeId> t2sEdges;
  // Hands out pointers into this object, so it must outlive the call that fills them. The order
  // has to match the fields of PartMapping.
  PartMapping mapping() { return {&s2tFaces, &s2tVerts, &s2tEdges, &t2sFaces, &t2sVerts, &t2sEdges}; }
};

}  // namespace

TEST(AddMeshPart, FlipReversesCornersAndKeepsEdgesWithTheirCorners) {
  const Tessel grid = testmesh::grid(2);
  for (bool flip : {false, true}) {
    SCOPED_TRACE(flip);
    Tessel target;
    AllMaps maps;
    ASSERT_TRUE(alg::addMeshPart(target, grid, flip, {}, {}, maps.mapping()));
    ASSERT_EQ(target.ValidFaceCount(), grid.ValidFaceCount());
    EXPECT_EQ(maps.t2sFaces.size(), target.RawFaceCount());
    EXPECT_EQ(maps.t2sEdges.size(), target.RawEdgeCount());
    for (FaceId f : grid.FaceIndexIter()) {
      const FaceId t = maps.s2tFaces.at(f);
      EXPECT_EQ(maps.t2sFaces[t], f);
      Index<VertId, 3> c = grid.GetFaceVerts(f);
      // Swapping the outer corners turns (a, b, c) into (c, b, a), which reverses the winding; the
      // middle corner keeps its place.
      if (flip) std::swap(c[0], c[2]);
      const Index<EdgeId, 3> te = target.GetFaceEdges(t);
      for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(target.GetFaceVerts(t)[k], maps.s2tVerts.at(c[k]));
        EXPECT_EQ(maps.t2sVerts[maps.s2tVerts.at(c[k])], c[k]);
        // Target edge k comes from the source edge between the same corners.
        const EdgeId source = grid.FindEdge(c[k], c[(k + 1) % 3]);
        // The edge is looked up by its corners because a flip moves edges to other places: target
        // edge 0 then runs from c to b, which is edge 1 of the source. The map names half 0 of the
        // source edge whatever the direction.
        EXPECT_EQ(maps.t2sEdges[te[k]], hedgeOf(source, 0));
      }
    }
    const Vector3d n = target.GetFaceNormal(FaceId(0), true);
    EXPECT_NEAR(n.z, flip ? -1 : 1, 1e-12);
    EXPECT_EQ(testmesh::checkConsistency(target), "");
  }
}

TEST(AddMeshPart, ContoursJoinThePartToTheTarget) {
  // Target (0, 0) (1, 0) (0, 1); the source triangle (1, 0) (1, 1) (0, 1) is
  // laid onto the target's open side from (0, 1) to (1, 0).
  Tessel target = testmesh::triangle();
  const Tessel source(std::vector<Vector3d>{{1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, std::vector<Vector3i>{{0, 1, 2}});
  // Both half-edges run from (0, 1) to (1, 0). The target's has no face on its left, while the
  // source's belongs to the source triangle, so the copied face fills the open side.
  const HEdgeId open = target.HalfEdge(VertId(2), VertId(1)), sourceSide = source.HalfEdge(VertId(2), VertId(0));
  ASSERT_TRUE(open.isValid() && sourceSide.isValid());
  AllMaps maps;
  ASSERT_TRUE(alg::addMeshPart(target, source, false, {{open}}, {{sourceSide}}, maps.mapping()));
  // The two corners on the seam are reused, so 3 + 3 - 2 vertices remain, and the common side
  // leaves 3 + 3 - 1 edges.
  EXPECT_EQ(target.RawVertexCount(), 4u);
  EXPECT_EQ(target.ValidFaceCount(), 2u);
  EXPECT_EQ(target.ValidEdgeCount(), 5u);
  EXPECT_EQ(maps.s2tVerts.at(VertId(0)), VertId(1));
  EXPECT_EQ(maps.s2tVerts.at(VertId(2)), VertId(2));
  EXPECT_EQ(maps.s2tVerts.at(VertId(1)), VertId(3));
  // Only the created vertex maps back.
  EXPECT_EQ(maps.t2sVerts.size(), 4u);
  EXPECT_EQ(maps.t2sVerts[VertId(3)], VertId(1));
  EXPECT_EQ(maps.t2sVerts[VertId(1)], VertId());
  // With a face on either side now, the former open side is no longer a boundary, which shows that
  // the parts are joined and do not merely lie next to each other.
  EXPECT_FALSE(target.IsBoundary(edgeOf(open)));
  EXPECT_EQ(testmesh::checkConsistency(target), "");
}

TEST(AddMeshPart, RefusedFacesMapToNoneAndKeepTheirNewVertices) {
  // The copy laid onto the target's own side 0 -> 1 would put a second face
  // on that half-edge.
  Tessel target = testmesh::triangle();
  const Tessel copy = testmesh::triangle();
  const HEdgeId side = target.HalfEdge(VertId(0), VertId(1));
  AllMaps maps;
  // The call still succeeds although its only face is refused. Corners 0 and 1 join the target's,
  // and the third is created before the face is tried, hence four vertices.
  ASSERT_TRUE(alg::addMeshPart(target, copy, false, {{side}}, {{side}}, maps.mapping()));
  EXPECT_EQ(target.ValidFaceCount(), 1u);
  EXPECT_EQ(target.RawVertexCount(), 4u);
  // A refused face has an entry that holds an invalid id, so `at` finds it.
  EXPECT_EQ(maps.s2tFaces.at(FaceId(0)), FaceId());
  for (EdgeId e : copy.GetFaceEdges(FaceId(0))) EXPECT_EQ(maps.s2tEdges.at(e), HEdgeId());
  EXPECT_EQ(maps.t2sFaces.size(), 1u);
  EXPECT_EQ(maps.t2sFaces[FaceId(0)], FaceId());
}

TEST(AddMeshPart, ContoursThatDoNotFitChangeNothing) {
  const Tessel source = testmesh::triangle();
  const HEdgeId h0 = source.HalfEdge(VertId(0), VertId(1)), h1 = source.HalfEdge(VertId(1), VertId(2));
  const struct {
    const char* what;
    alg::HEdgeContours targets, sources;
  } cases[] = {{"fewer source contours", {{h0}, {h1}}, {{h0}}},
               {"shorter source contour", {{h0, h1}}, {{h0}}},
               {"half-edge beyond the edges", {{HEdgeId(99)}}, {{h0}}},
               {"negative half-edge", {{h0}}, {{HEdgeId(-1)}}}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    Tessel target = testmesh::triangle();
    AllMaps maps;
    // The contours must be checked before anything is written: after a refusal the target has its
    // old counts and the maps are still empty.
    EXPECT_FALSE(alg::addMeshPart(target, source, false, k.targets, k.sources, maps.mapping()));
    EXPECT_EQ(target.ValidFaceCount(), 1u);
    EXPECT_EQ(target.RawVertexCount(), 3u);
    EXPECT_TRUE(maps.s2tVerts.empty());
    EXPECT_TRUE(maps.t2sFaces.empty());
  }
  // Longer source contours are read over the target contour's length.
  Tessel target = testmesh::triangle();
  AllMaps maps;
  // The target contour is empty, so neither of the two source half-edges is joined, and a source
  // contour that is too long is no reason to refuse.
  EXPECT_TRUE(alg::addMeshPart(target, source, true, {{}}, {{h0, h1}}, maps.mapping()));
}

TEST(AddMeshPartRange, SkipsFacesThatAreNotLive) {
  Tessel source = testmesh::grid(2);
  ASSERT_EQ(source.RemoveFace(FaceId(3)), MeshResult::Ok);
  // The set is larger than the mesh so that it can name four kinds of trouble-free and unusable
  // ids side by side: 0 and 5 are live, 3 was removed, and 40 lies beyond the grid's 8 faces.
  FaceBitSet range(64);
  for (int f : {0, 3, 5, 40}) range.set(FaceId(f));
  Tessel target;
  AllMaps maps;
  ASSERT_TRUE(
      alg::addMeshPartRange(target, source, range.begin(), range.end(), nullptr, false, {}, {}, maps.mapping()));
  EXPECT_EQ(target.ValidFaceCount(), 2u);
  EXPECT_EQ(maps.s2tFaces.size(), 2u);
  // A skipped face gets no entry at all, unlike a face that was tried and refused.
  EXPECT_FALSE(maps.s2tFaces.contains(FaceId(3)));

  // The worker over the whole mesh: the no-contour form.
  Tessel all;
  AllMaps allMaps;
  alg::addMeshPart(all, source, allMaps.mapping());
  // The grid's 8 faces less the removed one.
  EXPECT_EQ(all.ValidFaceCount(), 7u);
}

TEST(InheritFaceMapping, ListedFacesTakeTheOriginsEntry) {
  // A null map must be accepted and ignored, so callers that keep no map need no check of their
  // own.
  alg::inheritFaceMapping(nullptr, {FaceId(1)}, FaceId(0));
  HashMap<FaceId, FaceId> map{{FaceId(4), FaceId(40)}};
  alg::inheritFaceMapping(&map, {FaceId(7), FaceId(8)}, FaceId(4));
  // Face 5 has no entry, so it stands for itself and 9 maps to 5; face 4 has one, so 7 and 8 take
  // over its 40. Looking up 5 must not insert it, as the last check confirms.
  alg::inheritFaceMapping(&map, {FaceId(9)}, FaceId(5));
  EXPECT_EQ(map.at(FaceId(7)), FaceId(40));
  EXPECT_EQ(map.at(FaceId(8)), FaceId(40));
  EXPECT_EQ(map.at(FaceId(9)), FaceId(5));
  EXPECT_FALSE(map.contains(FaceId(5)));
}
