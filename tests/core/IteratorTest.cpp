/*
 * Tests the coroutine type Iterator on its own and then the mesh walks built on it. A walk starts
 * suspended, runs only as far as the consumer asks and remembers its place, so a loop that was
 * broken off can be continued by a second one. That laziness decides what a walk sees when the
 * mesh is edited between its creation and its end. The rotation walks around a vertex are compared
 * with the order of its edge list.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <stdexcept>
#include <vector>

#include "Tessel/core/Tessel.h"
#include "Tessel/math/Iterator.h"
#include "support/MeshBuilders.h"
#include "support/TestData.h"
#include "support/StorageEdits.h"

using namespace wold;

namespace {

// Drains what is left of the sequence, not the whole of it. After an earlier step or a broken loop
// it returns the remaining values only, and the sequence is finished afterwards.
template <class T>
std::vector<T> collect(const Iterator<T>& seq) {
  std::vector<T> out;
  for (const T& v : seq) out.push_back(v);
  return out;
}

// Counts the coroutine bodies that are currently alive. It cannot be copied, because a copy would
// lower the count without having raised it.
struct Counted {
  int* alive;
  explicit Counted(int* a) : alive(a) { ++*alive; }
  Counted(const Counted&) = delete;
  ~Counted() { --*alive; }
};

Iterator<int> countTo(int n, int* alive) {
  // Lives in the coroutine frame: it is built at the first resume, not at the call, and destroyed
  // when the body ends or when the frame is dropped halfway.
  Counted guard(alive);
  for (int i = 0; i < n; ++i) co_yield i;
}

Iterator<int> failsAfter(int n) {
  for (int i = 0; i < n; ++i) co_yield i;
  throw std::runtime_error("body failed");
}

}  // namespace

TEST(Iterator, StartsSuspendedResumesOnDemandAndOwnsItsFrame) {
  int alive = 0;
  {
    Iterator<int> seq = countTo(5, &alive);
    EXPECT_EQ(alive, 0);  // nothing of the body has run
    EXPECT_TRUE(seq.next());
    EXPECT_EQ(alive, 1);
    EXPECT_EQ(seq.value(), 0);
    // The frame passes to the new object. The source is left finished and can still be walked,
    // giving nothing.
    Iterator<int> moved = std::move(seq);
    EXPECT_TRUE(seq.done());
    EXPECT_TRUE(collect(seq).empty());
    // The 0 was already taken by the call to next above, so the walk goes on with 1.
    EXPECT_EQ(collect(moved), (std::vector<int>{1, 2, 3, 4}));  // goes on after the last value read
    EXPECT_TRUE(moved.done());
    EXPECT_FALSE(moved.next());  // a finished body is not resumed
  }
  EXPECT_EQ(alive, 0);
  {
    Iterator<int> unfinished = countTo(5, &alive);
    unfinished.next();
    Iterator<int> other = countTo(2, &alive);
    other.next();
    // Two frames are alive just before this. The assignment has to destroy the one held by the
    // target, or its guard would never run and the count would stay at 2.
    unfinished = std::move(other);
    EXPECT_EQ(alive, 1);  // the replaced frame died with its state
  }
  EXPECT_EQ(alive, 0);
}

TEST(Iterator, BrokenOffWalkContinuesAfterTheLastValue) {
  const Tessel mesh = testmesh::grid(3);
  const Iterator<FaceId> seq = mesh.FaceIndexIter();
  std::vector<FaceId> first;
  for (FaceId f : seq) {
    first.push_back(f);
    // Leaving here skips the loop's step to the next face, so face 4 counts as read and the next
    // walk begins at 5.
    if (f == FaceId(4)) break;
  }
  std::vector<FaceId> rest = collect(seq);
  EXPECT_EQ(first.size(), 5u);
  EXPECT_EQ(rest.front(), FaceId(5));
  EXPECT_EQ(first.size() + rest.size(), mesh.RawFaceCount());
}

TEST(Iterator, ExceptionInTheBodyReachesTheConsumer) {
  const Iterator<int> seq = failsAfter(2);
  std::vector<int> got;
  EXPECT_THROW(
      {
        for (int v : seq) got.push_back(v);
      },
      std::runtime_error);
  EXPECT_EQ(got, (std::vector<int>{0, 1}));
  // A body that threw is finished, so walking it again yields nothing instead of throwing a second
  // time.
  EXPECT_TRUE(seq.done());
  EXPECT_TRUE(collect(seq).empty());

  // A vertex whose edge list names a missing edge makes the boundary test
  // throw when the walk reaches it.
  Tessel broken(std::vector<Vector3d>{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {5, 5, 5}}, std::vector<Vector3i>{{0, 1, 2}});
  broken.vertexRefs()[3] = 1;
  // Gives the lone vertex a count of 1 and an edge that does not exist. Vertices 0 to 2 are tested
  // first and are still delivered before the walk throws.
  broken.vertexEdges().add(3, 999);
  const Iterator<VertId> boundary = broken.BoundaryVertexIndicesIter();
  std::vector<VertId> before;
  EXPECT_THROW(
      {
        for (VertId v : boundary) before.push_back(v);
      },
      std::out_of_range);
  EXPECT_EQ(before, (std::vector<VertId>{VertId(0), VertId(1), VertId(2)}));
  EXPECT_TRUE(boundary.done());
}

TEST(MeshSequences, CreatingReadsNothingUntilTheFirstStep) {
  Tessel mesh = testmesh::grid(2);
  const Iterator<FaceId> faces = mesh.FaceIndexIter();
  const Iterator<VertId> corners = mesh.TriangleVertexIter(FaceId(3));
  const Iterator<EdgeId> none = mesh.VertexEdgesIter(VertId(-7));  // checked at the first step only
  // Detached after the walks were created but before their first step, so they must see the mesh
  // without face 3: seven faces, and no corners for that face.
  testmesh::detachFace(mesh, FaceId(3));
  EXPECT_EQ(collect(faces).size(), 7u);
  EXPECT_TRUE(collect(corners).empty());
  EXPECT_TRUE(collect(none).empty());

  // Only the vertex forms of the rotation sequences look up their start now.
  Tessel lone(std::vector<Vector3d>{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {5, 5, 5}}, std::vector<Vector3i>{{0, 1, 2}});
  // Throws at the call itself, before any step, because vertex 3 has no half-edge to start from.
  // The forms that take a half-edge accept a bad one and come out empty.
  EXPECT_THROW((void)lone.HEOneRingNextIter(VertId(3)), std::out_of_range);
  EXPECT_THROW((void)lone.HEOneRingPrevIter(VertId(3)), std::out_of_range);
  EXPECT_NO_THROW((void)lone.HEOneRingNextIter(HEdgeId(77), true));
  EXPECT_TRUE(collect(lone.HEOneRingNextIter(HEdgeId(77), true)).empty());
  EXPECT_TRUE(collect(lone.HEOneRingIter(HEdgeId(-1), true)).empty());
}

TEST(MeshSequences, IdSequencesSkipWhatIsNotInUse) {
  // Vertex 3 has no edges; vertex 4 is freed. Face 1 is detached so the
  // diagonal edge keeps one face and the outer edges of face 1 none.
  Tessel mesh(std::vector<Vector3d>{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {7, 7, 7}, {8, 8, 8}, {0, 1, 0}},
              std::vector<Vector3i>{{0, 1, 2}, {0, 2, 5}});
  testmesh::freeLoneVertex(mesh, VertId(4));
  testmesh::detachFace(mesh, FaceId(1));
  ASSERT_EQ(testmesh::checkConsistency(mesh), "");

  // The flag decides about vertices without edges: vertex 3 appears only with true. The freed
  // vertex 4 appears in neither list.
  EXPECT_EQ(collect(mesh.VertexIndicesIter(false)), (std::vector<VertId>{VertId(0), VertId(1), VertId(2), VertId(5)}));
  EXPECT_EQ(collect(mesh.VertexIndicesIter(true)),
            (std::vector<VertId>{VertId(0), VertId(1), VertId(2), VertId(3), VertId(5)}));
  const std::vector<EdgeId> edges = collect(mesh.EdgeIndicesIter());
  // The two outer edges of the detached face are still stored but have no face, so only the three
  // edges of face 0 are listed.
  EXPECT_EQ(edges.size(), 3u);
  for (EdgeId e : edges) EXPECT_TRUE(mesh.Valid(e));
  EXPECT_EQ(collect(mesh.BoundaryEdgeIndicesIter()), edges);  // one face each, ascending
  EXPECT_EQ(collect(mesh.FaceIndexIter()), std::vector<FaceId>{FaceId(0)});
  EXPECT_EQ(collect(mesh.VerticesIter()),
            (std::vector<Vector3d>{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}));  // vertex 5 has faceless edges
  // Vertex 5 is left out: its edges have no face, and such edges do not make a boundary.
  EXPECT_EQ(collect(mesh.BoundaryVertexIndicesIter()), (std::vector<VertId>{VertId(0), VertId(1), VertId(2)}));

  // The walk reads from the temporary cube, which lives until the end of the full expression.
  // collect finishes within it, whereas a stored iterator would outlast its mesh.
  EXPECT_TRUE(collect(testmesh::cube().BoundaryEdgeIndicesIter()).empty());
  EXPECT_TRUE(collect(testmesh::cube().BoundaryVertexIndicesIter()).empty());
}

TEST(MeshSequences, EditsDuringAWalkFollowTheReReadRules) {
  Tessel mesh = testmesh::grid(2);  // 8 faces, 9 vertices
  const Iterator<FaceId> faces = mesh.FaceIndexIter();
  std::vector<FaceId> seen;
  for (FaceId f : faces) {
    seen.push_back(f);
    if (f == FaceId(2)) break;
  }
  // The end was fixed at 8 when the walk took its first step, so slot 8 is never visited. Liveness
  // is read at each step, which is why face 5, detached below, drops out.
  const FaceId added = mesh.allocateFace();  // a new slot past the fixed end
  ASSERT_EQ(added, FaceId(8));
  testmesh::detachFace(mesh, FaceId(5));  // not yet reached: skipped
  for (FaceId f : faces) seen.push_back(f);
  EXPECT_EQ(seen, (std::vector<FaceId>{FaceId(0), FaceId(1), FaceId(2), FaceId(3), FaceId(4), FaceId(6), FaceId(7)}));

  // Id sequences fix their end at the first step; VerticesIter reads the
  // current slot count at every step.
  Tessel grown = testmesh::triangle();
  const Iterator<VertId> ids = grown.VertexIndicesIter(true);
  const Iterator<Vector3d> points = grown.VerticesIter();
  // Both walks must take a step before the mesh grows, because that step is where the id walk
  // fixes its end.
  ids.next();
  points.next();
  // A count of 1 marks the new slot as in use although it has no edges, enough for both walks to
  // treat it as a live vertex.
  const VertId v(grown.vertexRefs().Allocate(1));
  grown.vertices().setGrowing(v, {4, 4, 4});
  // Three slots were fixed and one is read, so two are left. The position walk also reaches the
  // new slot and has three.
  EXPECT_EQ(collect(ids).size(), 2u);
  const std::vector<Vector3d> rest = collect(points);
  ASSERT_EQ(rest.size(), 3u);
  EXPECT_EQ(rest.back(), Vector3d(4, 4, 4));
}

TEST(MeshSequences, ListSequencesFollowTheEdgeListOfAVertex) {
  const Tessel mesh = testmesh::grid(2);
  const VertId center(4), rim(1);
  for (VertId v : {center, rim}) {
    SCOPED_TRACE(v.id);
    const std::vector<EdgeId> edges = collect(mesh.VertexEdgesIter(v));
    // Comes in the order of the edge list, so entry i here, in edges and in around all describe
    // the same edge.
    const std::vector<HEdgeId> out = collect(mesh.VertexHalfEdgesIter(v));
    ASSERT_EQ(edges.size(), size_t(mesh.GetVertexEdgesCount(v)));
    ASSERT_EQ(out.size(), edges.size());
    EXPECT_EQ(collect(mesh.HEOneRingIter(v)), out);
    const std::vector<VertId> around = collect(mesh.VertexVertexIter(v));
    for (size_t i = 0; i < edges.size(); ++i) {
      EXPECT_EQ(edges[i], mesh.FindEdge(v, int(i)));
      EXPECT_EQ(edgeOf(out[i]), edges[i]);
      EXPECT_EQ(mesh.HEOrg(out[i]), v);
      EXPECT_EQ(around[i], mesh.HEDest(out[i]));
    }
    const std::vector<FaceId> faces = collect(mesh.VertexFaceIter(v));
    EXPECT_EQ(faces.size(), size_t(mesh.GetVertexFacesCount(v)));
    // An interior edge has two faces, so going through the edges meets a face more than once; each
    // must still be reported a single time.
    EXPECT_EQ(std::set<FaceId>(faces.begin(), faces.end()).size(), faces.size());

    const std::vector<HEdgeId> others = collect(mesh.HEOneRingIter(out[1], false));
    EXPECT_EQ(others.size(), out.size() - 1);
    EXPECT_EQ(std::count(others.begin(), others.end(), out[1]), 0);
    // Including the start does not move it to the front: the list order stays, unlike in the
    // rotation walks, which begin at the half-edge given.
    EXPECT_EQ(collect(mesh.HEOneRingIter(out[1], true)), out);
  }
  // On the rim the faces form an open fan, with one more edge than faces; around the centre the
  // two counts are equal.
  EXPECT_EQ(mesh.GetVertexFacesCount(rim) + 1, mesh.GetVertexEdgesCount(rim));
  // One id below the range and the first one past the nine vertices.
  for (VertId bad : {VertId(-1), VertId(9)}) {
    EXPECT_TRUE(collect(mesh.VertexEdgesIter(bad)).empty());
    EXPECT_TRUE(collect(mesh.VertexHalfEdgesIter(bad)).empty());
    EXPECT_TRUE(collect(mesh.VertexFaceIter(bad)).empty());
    EXPECT_TRUE(collect(mesh.VertexVertexIter(bad)).empty());
    EXPECT_TRUE(collect(mesh.HEOneRingIter(bad)).empty());
  }
}

TEST(MeshSequences, FaceCornersAndEdgeFaces) {
  Tessel mesh = testmesh::grid(1);
  EXPECT_EQ(collect(mesh.TriangleVertexIter(FaceId(1))), (std::vector<VertId>{VertId(0), VertId(3), VertId(2)}));
  const EdgeId diagonal = mesh.FindEdge(VertId(0), VertId(3));
  const EdgeId rim = mesh.FindEdge(VertId(0), VertId(1));
  EXPECT_EQ(collect(mesh.EdgeTrianglesIter(diagonal)).size(), 2u);
  EXPECT_EQ(collect(mesh.EdgeTrianglesIter(rim)), std::vector<FaceId>{FaceId(0)});
  testmesh::detachFace(mesh, FaceId(0));
  // The rim edge had face 0 only and is now empty, while the diagonal keeps face 1.
  EXPECT_TRUE(collect(mesh.EdgeTrianglesIter(rim)).empty());  // no faces left
  EXPECT_EQ(collect(mesh.EdgeTrianglesIter(diagonal)), std::vector<FaceId>{FaceId(1)});
  EXPECT_TRUE(collect(mesh.TriangleVertexIter(FaceId(0))).empty());
  EXPECT_TRUE(collect(mesh.EdgeTrianglesIter(EdgeId(50))).empty());
}

TEST(MeshSequences, RotationAroundAnInteriorVertex) {
  for (int k : {3, 6, 9}) {
    SCOPED_TRACE(k);
    // A closed fan: k faces and k edges around vertex 0, so a full turn has k half-edges.
    const Tessel mesh = testmesh::fan(k, true);
    const HEdgeId start = mesh.HalfEdge(VertId(0));
    const std::vector<HEdgeId> next = collect(mesh.HEOneRingNextIter(start, true));
    ASSERT_EQ(next.size(), size_t(k));
    EXPECT_EQ(next.front(), start);
    for (size_t i = 1; i < next.size(); ++i) EXPECT_EQ(next[i], mesh.HENextOneRing(next[i - 1]));
    EXPECT_EQ(collect(mesh.HEOneRingNextIter(VertId(0))), next);

    const std::vector<HEdgeId> skipStart = collect(mesh.HEOneRingNextIter(start, false));
    EXPECT_EQ(skipStart, std::vector<HEdgeId>(next.begin() + 1, next.end()));

    // The same half-edges the other way round after h.
    const std::vector<HEdgeId> prev = collect(mesh.HEOneRingPrevIter(start, false));
    ASSERT_EQ(prev.size(), size_t(k - 1));
    // With k = 3 the forward walk is h0, h1, h2 and the backward one without its start is h2, h1.
    // That equals the forward walk read from its end, stopping before h0.
    EXPECT_TRUE(std::equal(prev.begin(), prev.end(), next.rbegin()));

    // A walk broken off resumes with the next half-edge.
    const Iterator<HEdgeId> ring = mesh.HEOneRingPrevIter(VertId(0));
    std::vector<HEdgeId> parts;
    for (HEdgeId h : ring) {
      parts.push_back(h);
      if (parts.size() == 2) break;
    }
    for (HEdgeId h : ring) parts.push_back(h);
    EXPECT_EQ(parts.size(), size_t(k));
    // Compared as sets because the backward walk has another order. Together with the size check
    // this shows that nothing was lost or repeated at the break.
    EXPECT_EQ(std::set<HEdgeId>(parts.begin(), parts.end()), std::set<HEdgeId>(next.begin(), next.end()));
  }
}

TEST(MeshSequences, RotationCoversABoundaryFan) {
  // The gap between the first and the last face stops a plain rotation, so the walk must still
  // reach the edges on the other side of it, whichever way it turns.
  const Tessel mesh = testmesh::fan(6, false);  // five faces, six edges at vertex 0
  const HEdgeId first = mesh.HalfEdge(VertId(0), VertId(1));
  for (bool forward : {true, false}) {
    SCOPED_TRACE(forward);
    const std::vector<HEdgeId> ring =
        collect(forward ? mesh.HEOneRingNextIter(first, true) : mesh.HEOneRingPrevIter(first, true));
    EXPECT_EQ(ring.size(), 6u);
    std::set<VertId> ends;
    for (HEdgeId h : ring) {
      EXPECT_EQ(mesh.HEOrg(h), VertId(0));
      ends.insert(mesh.HEDest(h));
    }
    // Six different end points among six half-edges mean that no edge was given twice.
    EXPECT_EQ(ends.size(), 6u);
  }
  EXPECT_EQ(collect(mesh.VertexFaceIter(VertId(0))).size(), 5u);
}

TEST(MeshSequences, RotationAndListOrderAgreeAtEveryVertexOfARealTooth) {
  TESSEL_REQUIRE_DATA(path, "dental/case0_tooth16.obj");
  const Tessel mesh = testdata::readObj(path);
  size_t vertices = 0, halfEdges = 0;
  for (VertId v : mesh.VertexIndicesIter()) {
    ++vertices;
    const std::vector<HEdgeId> list = collect(mesh.VertexHalfEdgesIter(v));
    const std::vector<HEdgeId> next = collect(mesh.HEOneRingNextIter(v));
    const std::vector<HEdgeId> prev = collect(mesh.HEOneRingPrevIter(v));
    ASSERT_EQ(next.size(), list.size()) << v.id;
    ASSERT_EQ(std::set<HEdgeId>(next.begin(), next.end()), std::set<HEdgeId>(list.begin(), list.end())) << v.id;
    // Both rotations begin with the same half-edge. Past it, the backward walk must be the forward
    // one in reverse.
    ASSERT_TRUE(std::equal(prev.begin() + 1, prev.end(), next.rbegin())) << v.id;
    ASSERT_EQ(collect(mesh.VertexFaceIter(v)).size(), list.size()) << v.id;  // closed surface
    halfEdges += list.size();
  }
  EXPECT_EQ(vertices, mesh.GetValidVerts().count());
  // Each edge has two half-edges, and each of them is counted once, at the vertex where it starts.
  EXPECT_EQ(halfEdges, 2 * collect(mesh.EdgeIndicesIter()).size());
}
