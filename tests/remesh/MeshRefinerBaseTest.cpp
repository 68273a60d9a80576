/*
 * Tests the checks that decide whether an edge may be collapsed or flipped, with Probe making them
 * callable and setting the options they read. can_collapse_vtx weighs the two end vertices and the
 * edge's target, while can_collapse_constraints also looks at the edges that would vanish. Both
 * report through keep which end must stay, or an empty id when either may. The geometric checks
 * refuse a change that turns a face too far or leaves it degenerate.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include "Tessel/core/Tessel.h"
#include "Tessel/geometry/ProjectionTarget.h"
#include "Tessel/remesh/MeshRefinerBase.h"
#include "support/MeshBuilders.h"

using namespace wold;

namespace {

// Opens the protected tests of the base to the tests.
class Probe : public MeshRefinerBase {
 public:
  using MeshRefinerBase::can_collapse_constraints;
  using MeshRefinerBase::can_collapse_vtx;
  using MeshRefinerBase::collapse_creates_flip_or_invalid;
  using MeshRefinerBase::flip_aspect_ratio;
  using MeshRefinerBase::flip_inverts_normals;
  using MeshRefinerBase::vertex_is_constrained;
  using MeshRefinerBase::vertex_is_fixed;
  explicit Probe(std::shared_ptr<Tessel> mesh) : MeshRefinerBase(std::move(mesh)) {}
  // The cosine between a face's normals before and after must stay above this: 0 permits turns
  // under 90 degrees, 0.5 turns under 60.
  void setTolerance(double t) { flipTolerance_ = t; }
  void setSameSet(bool on) { allowSameSetCollapse_ = on; }

 protected:
  std::unique_ptr<MeshOperatorStatus> UpdateMesh(ProgressFn) override { return std::make_unique<MeshOperatorStatus>(); }
};

// Two triangles over the unit square: (0, 1, 2) and (0, 2, 3), diagonal 0-2.
std::shared_ptr<Tessel> square() {
  // Corners run counterclockwise seen from +z, so both faces point up. The tests rely on the order
  // of the index list for face ids 0 and 1.
  const std::vector<Vector3d> p = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
  return std::make_shared<Tessel>(p, std::vector<int>{0, 1, 2, 0, 2, 3});
}

// Every call returns a different object, even over the same mesh, so two calls stand for two
// different targets.
std::shared_ptr<ProjectionTarget> target() {
  static const Tessel mesh = testmesh::cube();
  return std::make_shared<ProjectionTarget>(getMeshProjectionTarget(mesh));
}

}  // namespace

TEST(MeshRefinerBase, TableLifecycle) {
  Probe probe(square());
  EXPECT_EQ(probe.Constraint(), nullptr);
  probe.CreateConstraint();
  const auto first = probe.Constraint();
  probe.CreateConstraint();
  // A second create keeps the existing table, so constraints already entered are not lost.
  EXPECT_EQ(probe.Constraint(), first);
  Probe copy = probe;
  EXPECT_EQ(copy.Constraint(), first);  // copies share the table
  probe.RemoveConstraint();
  EXPECT_EQ(probe.Constraint(), nullptr);
  EXPECT_FALSE(probe.vertex_is_fixed(VertId(0)));
}

TEST(MeshRefinerBase, WhichEndACollapseKeeps) {
  const auto T = target(), U = target();
  const VertexConstraint freeV{}, fixed{true, -1, nullptr}, fixed3{true, 3, nullptr};
  // fixedOnT is in set 7 and fixed3 in set 3, so the case that pairs them cannot pass by a shared
  // set; the end with the target is kept.
  const VertexConstraint onT{false, -1, T}, onU{false, -1, U}, fixedOnT{true, 7, T};
  const struct {
    const char* what;
    VertexConstraint a, b;
    std::shared_ptr<ProjectionTarget> edgeTarget;
    bool sameSet;
    bool allowed;
    int keep;  // 0: a, 1: b, -1: either
  } cases[] = {
      {"both free", freeV, freeV, nullptr, true, true, -1},
      {"a fixed", fixed, freeV, nullptr, true, true, 0},
      {"b fixed", freeV, fixed, nullptr, true, true, 1},
      {"a fixed, b on a target", fixed, onT, nullptr, true, false, -1},
      {"same set", fixed3, fixed3, nullptr, true, true, -1},
      {"same set, option off", fixed3, fixed3, nullptr, false, false, -1},
      {"both fixed, no set", fixed, fixed, nullptr, true, false, -1},
      {"only a on a target", onT, freeV, nullptr, true, true, 0},
      {"both fixed, one target", fixedOnT, fixed3, nullptr, true, true, 0},
      {"both on T, edge on T", onT, onT, T, true, true, -1},
      {"both on T, edge free", onT, onT, nullptr, true, false, -1},
      {"different targets", onT, onU, U, true, false, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Probe probe(square());
    probe.CreateConstraint();
    probe.setSameSet(c.sameSet);
    probe.Constraint()->SetOrUpdateVertexConstraint(VertId(0), c.a);
    probe.Constraint()->SetOrUpdateVertexConstraint(VertId(2), c.b);
    const EdgeId e = probe.GetMesh()->FindEdge(VertId(0), VertId(2));
    probe.Constraint()->SetOrUpdateEdgeConstraint(e, {0, c.edgeTarget, -1});
    // Starts at an id the mesh does not have, so an allowed case that leaves it unset fails the
    // check below. For a refused case keep is not checked.
    VertId keep(99);
    EXPECT_EQ(probe.can_collapse_vtx(e, VertId(0), VertId(2), keep), c.allowed);
    if (c.allowed) {
      EXPECT_EQ(keep, c.keep < 0 ? VertId() : VertId(c.keep == 0 ? 0 : 2));
    }
  }
}

TEST(MeshRefinerBase, ConstrainedEdgesThatWouldVanishBlockACollapse) {
  Probe probe(square());
  const Tessel& mesh = *probe.GetMesh();
  const EdgeId e = mesh.FindEdge(VertId(0), VertId(2));
  VertId keep(5);
  // There is no table yet: the collapse is allowed and keep goes from 5 to the empty id, since
  // either end may stay.
  EXPECT_TRUE(probe.can_collapse_constraints(e, VertId(0), VertId(2), VertId(1), VertId(3), FaceId(0), FaceId(1), keep));
  EXPECT_EQ(keep, VertId());

  probe.CreateConstraint();
  // Vertex 2 fixed: vertex 0 goes, and with it the edges 0-1 and 0-3.
  probe.Constraint()->SetOrUpdateVertexConstraint(VertId(2), FixedVertexConstraint);
  EXPECT_TRUE(probe.can_collapse_constraints(e, VertId(0), VertId(2), VertId(1), VertId(3), FaceId(0), FaceId(1), keep));
  EXPECT_EQ(keep, VertId(2));
  // Edge 2-1 hangs on the vertex that stays, so its constraint survives the collapse.
  probe.Constraint()->SetOrUpdateEdgeConstraint(mesh.FindEdge(VertId(2), VertId(1)), {1, nullptr, -1});
  EXPECT_TRUE(probe.can_collapse_constraints(e, VertId(0), VertId(2), VertId(1), VertId(3), FaceId(0), FaceId(1), keep));
  // Edge 0-3 goes with vertex 0 and its constraint would be lost, so the collapse is now refused.
  probe.Constraint()->SetOrUpdateEdgeConstraint(mesh.FindEdge(VertId(0), VertId(3)), {1, nullptr, -1});
  EXPECT_FALSE(probe.can_collapse_constraints(e, VertId(0), VertId(2), VertId(1), VertId(3), FaceId(0), FaceId(1), keep));
}

TEST(MeshRefinerBase, CollapseFlipTests) {
  // A fan of six triangles around vertex 0; collapsing 0 onto rim vertex 1
  // with vertex 0 moved far outside folds the faces on the other side.
  auto mesh = std::make_shared<Tessel>(testmesh::fan(6, true));
  Probe probe(mesh);
  const HEdgeId h = mesh->HalfEdge(VertId(0), VertId(1));
  // The two faces beside the edge disappear in the collapse, so they are passed along to be left
  // out of the normal test.
  const FaceId tc = mesh->HELeft(h), td = mesh->HERight(h);
  EXPECT_FALSE(probe.collapse_creates_flip_or_invalid(VertId(0), VertId(1), mesh->GetVertex(VertId(0)), tc, td));
  EXPECT_TRUE(probe.collapse_creates_flip_or_invalid(VertId(0), VertId(1), {-3, 0, 0}, tc, td));
  // Moving the centre onto a rim vertex makes its neighbours' faces
  // degenerate: a zero normal counts as turned with tolerance 0.
  EXPECT_TRUE(probe.collapse_creates_flip_or_invalid(VertId(0), VertId(1), mesh->GetVertex(VertId(1)), FaceId(), FaceId()));

  // With tolerance 0.5 a turn of 60 degrees or more is refused.
  const double a = 70 * std::numbers::pi / 180;
  probe.setTolerance(0.5);
  EXPECT_FALSE(probe.collapse_creates_flip_or_invalid(VertId(0), VertId(1), {0, 0, 0.1}, tc, td));
  // The rim lies on the unit circle, so a rim side is at most 1 from the centre, and a lift of tan
  // 70 degrees, about 2.75, tilts its face by 70 degrees or more. The cosine is then at most 0.34,
  // below 0.5.
  EXPECT_TRUE(probe.collapse_creates_flip_or_invalid(VertId(0), VertId(1), {0, 0, std::tan(a)}, tc, td));
}

TEST(MeshRefinerBase, SharedThirdNeighbourMakesACollapseInvalid) {
  // Tetrahedron: the ends of any edge share both other faces' corners.
  auto mesh = std::make_shared<Tessel>(testmesh::tetrahedron());
  Probe probe(mesh);
  const HEdgeId h = mesh->HalfEdge(VertId(0), VertId(1));
  // Only the left face is named as vanishing. The other face on this edge holds both 0 and 1, so
  // merging them would leave it with two equal corners.
  EXPECT_TRUE(probe.collapse_creates_flip_or_invalid(VertId(0), VertId(1), mesh->GetVertex(VertId(0)),
                                                     mesh->HELeft(h), FaceId()));
}

TEST(MeshRefinerBase, FlipNormalsAndAspectRatios) {
  // Face 0 = (0, 1, 2) runs along the diagonal from 2 to 0.
  Probe convex(square());
  EXPECT_FALSE(convex.flip_inverts_normals(VertId(2), VertId(0), VertId(1), VertId(3), FaceId(0)));
  // A dart: vertex 3 pulled past the diagonal 0-2 makes the quadrangle reflex.
  const std::vector<Vector3d> p = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0.8, 0.3, 0}};
  // Vertex 3 at (0.8, 0.3) has y below x, which puts it on vertex 1's side of the diagonal, so (0,
  // 2, 3) winds the other way from face 0.
  Probe dart(std::make_shared<Tessel>(p, std::vector<int>{0, 1, 2, 0, 2, 3}));
  EXPECT_TRUE(dart.flip_inverts_normals(VertId(2), VertId(0), VertId(1), VertId(3), FaceId(0)));

  double r0, r1, r2, r3;
  convex.flip_aspect_ratio(VertId(0), VertId(2), VertId(1), VertId(3), r0, r1, r2, r3);
  EXPECT_DOUBLE_EQ(r0, r1);
  EXPECT_DOUBLE_EQ(r2, r3);
  EXPECT_DOUBLE_EQ(r0, r2);  // the square's two diagonals give the same triangles
}

TEST(EasyRemesher, NeverRuns) {
  EasyRemesher remesher(square());
  // The constructor is given a mesh, yet GetMesh answers null. The calls below do no work either:
  // the position passed in comes back as a default vector, not as (1, 2, 3).
  EXPECT_EQ(remesher.GetMesh(), nullptr);
  EXPECT_EQ(remesher.Update({})->code, 1);
  EXPECT_EQ(remesher.GetProjectedCollapsePosition(VertId(0), {1, 2, 3}), Vector3d());
  EXPECT_FALSE(remesher.UpdateEdgeInfo(EdgeId(0)));
}
