/*
 * Projects points onto meshes and curves through target objects and plain functions, and checks
 * the results against hand-worked points or a scan over all faces. A target is built from a
 * reference, a raw pointer or a shared_ptr and then called with a point; the oriented kind also
 * writes a normal. With nothing to project onto, the point comes back unchanged and the normal
 * becomes +z. Other tests edit or release the geometry after the target is built, to pin down when
 * it is read and who keeps it alive.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <memory>
#include <random>
#include <vector>

#include "Tessel/core/Tessel.h"
#include "Tessel/geometry/ProjectionTarget.h"
#include "Tessel/geometry/WoldAABBTree.h"
#include "Tessel/math/Curve3.h"
#include "TreeFixtures.h"
#include "support/MeshBuilders.h"

using namespace wold;

namespace {

// Fallback normal expected where there is no surface; it also serves as the unit lift in the
// shared-mesh test.
const Vector3d kUp(0, 0, 1);

void expectNear(const Vector3d& a, const Vector3d& b, double tol = 1e-12) {
  EXPECT_NEAR(distance(a, b), 0, tol) << "[" << a.x << ", " << a.y << ", " << a.z << "] vs [" << b.x << ", " << b.y
                                      << ", " << b.z << "]";
}

}  // namespace

TEST(ProjectionTarget, EmptyTargetsAndNullSourcesLeaveThePoint) {
  const Vector3d p(1.5, -2, 7);
  const std::shared_ptr<const Tessel> noMesh;
  const std::shared_ptr<const Curve3> noCurve;
  const Tessel* nullMesh = nullptr;
  const Curve3* nullCurve = nullptr;
  const ProjectionTarget plain[] = {ProjectionTarget(),
                                    ProjectionTarget(ProjectionFn()),
                                    getMeshProjectionTarget(nullMesh),
                                    getMeshProjectionTarget(noMesh),
                                    getCurveProjectionTarget(nullCurve),
                                    getCurveProjectionTarget(noCurve),
                                    ProjectionTarget(getMeshProjectionFunc(nullMesh)),
                                    ProjectionTarget(getMeshProjectionFunc(noMesh))};
  for (const ProjectionTarget& t : plain) EXPECT_EQ(t.Project(p), p);

  const OrientedProjectionTarget oriented[] = {OrientedProjectionTarget(),
                                               getMeshOrientedProjectionTarget(nullMesh),
                                               getMeshOrientedProjectionTarget(noMesh),
                                               OrientedProjectionTarget(getMeshOrientedProjectionFunc(nullMesh)),
                                               OrientedProjectionTarget(getMeshOrientedProjectionFunc(noMesh))};
  for (const OrientedProjectionTarget& t : oriented) {
    // Starts as neither zero nor unit length, so the check against kUp proves that Project
    // overwrites it.
    Vector3d normal(5, 5, 5);
    EXPECT_EQ(t.Project(p, normal), p);
    EXPECT_EQ(normal, kUp);
  }
}

TEST(ProjectionTarget, MeshTargetsOfEveryKindFindTheNearestSurfacePoint) {
  const auto mesh = std::make_shared<const Tessel>(testmesh::sphere(8, 12));
  const ProjectionTarget plain[] = {getMeshProjectionTarget(*mesh), getMeshProjectionTarget(mesh.get()),
                                    getMeshProjectionTarget(mesh), ProjectionTarget(getMeshProjectionFunc(*mesh)),
                                    ProjectionTarget(getMeshProjectionFunc(mesh.get())),
                                    ProjectionTarget(getMeshProjectionFunc(mesh))};
  const OrientedProjectionTarget oriented[] = {
      getMeshOrientedProjectionTarget(*mesh), getMeshOrientedProjectionTarget(mesh.get()),
      getMeshOrientedProjectionTarget(mesh), OrientedProjectionTarget(getMeshOrientedProjectionFunc(*mesh)),
      OrientedProjectionTarget(getMeshOrientedProjectionFunc(mesh.get())),
      OrientedProjectionTarget(getMeshOrientedProjectionFunc(mesh))};

  std::mt19937 rng(3);
  std::uniform_real_distribution<double> u(-2, 2);
  for (int i = 0; i < 100; ++i) {
    SCOPED_TRACE(i);
    const Vector3d p(u(rng), u(rng), u(rng));
    const double nearest = treetest::bruteNearestSq(*mesh, p);
    // Squared distances are compared, not points, because two faces may be equally near with
    // different nearest points.
    for (const ProjectionTarget& t : plain) EXPECT_NEAR(distanceSq(t.Project(p), p), nearest, 1e-12);
    // On a shared edge or vertex the neighbouring faces tie with different normals, so the
    // expected normal comes from the face that the mesh's own tree picks.
    FaceId face;
    mesh->GetAABBTree(false).Project(p, face);
    for (const OrientedProjectionTarget& t : oriented) {
      Vector3d normal;
      const Vector3d q = t.Project(p, normal);
      EXPECT_NEAR(distanceSq(q, p), nearest, 1e-12);
      expectNear(normal, mesh->GetFaceNormal(face, true), 1e-9);
    }
  }
}

TEST(ProjectionTarget, SharedTargetsKeepTheMeshAliveAndSeeItsEdits) {
  auto owned = std::make_shared<Tessel>(testmesh::grid(2));
  const std::weak_ptr<Tessel> watch = owned;
  ProjectionTarget target = getMeshProjectionTarget(std::shared_ptr<const Tessel>(owned));
  const ProjectionFn func = getMeshProjectionFunc(std::shared_ptr<const Tessel>(owned));
  const Tessel* raw = owned.get();
  const ProjectionTarget byPointer = getMeshProjectionTarget(raw);

  // Lift the whole grid by 1: the next call rebuilds the mesh's tree.
  expectNear(byPointer.Project(Vector3d(0.5, 0.5, 3)), Vector3d(0.5, 0.5, 0));
  for (int v = 0; v < int(owned->RawVertexCount()); ++v)
    owned->SetVertex(VertId(v), owned->GetVertex(VertId(v)) + kUp);
  expectNear(byPointer.Project(Vector3d(0.5, 0.5, 3)), Vector3d(0.5, 0.5, 1));

  // From here the mesh lives only through the shared_ptrs held by target and func.
  owned.reset();
  ASSERT_FALSE(watch.expired());
  // The copy must carry its own hold on the mesh, since target is emptied next and afterwards
  // returns the point as given.
  const ProjectionTarget copy = target;
  target = ProjectionTarget();
  expectNear(copy.Project(Vector3d(1, 1, -4)), Vector3d(1, 1, 1));
  expectNear(func(Vector3d(1.5, 0.5, 2)), Vector3d(1.5, 0.5, 1));
  EXPECT_EQ(target.Project(Vector3d(1, 1, -4)), Vector3d(1, 1, -4));
}

TEST(ProjectionTarget, AMeshWithoutFacesLeavesThePoint) {
  Tessel empty;
  // A vertex alone gives no surface: the expected result is p itself, not the vertex at (1, 2, 3).
  empty.AppendVertex(Vector3d(1, 2, 3));
  const Vector3d p(4, 5, 6);
  EXPECT_EQ(getMeshProjectionTarget(empty).Project(p), p);
  Vector3d normal;
  EXPECT_EQ(getMeshOrientedProjectionTarget(empty).Project(p, normal), p);
  EXPECT_EQ(normal, kUp);
}

TEST(CurveProjectionTarget, SegmentsInOrderFirstNearestWins) {
  const std::vector<Vector3d> square{{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}};
  // With one point, the closed curve still has a closing segment of zero length and so a point to
  // return; the open one has no segment and leaves the input as it was.
  const Curve3 closed(square, true), open(square, false), single({{3, 3, 3}}, true), lone({{3, 3, 3}}, false),
      none(std::vector<Vector3d>{}, true);
  // The point (1, 1, 0) is at distance 1 from all four sides, and segment 0 wins the tie. For the
  // open curve, (-1, 1, 1) has squared distance 3 to both (0, 0, 0) on segment 0 and (0, 2, 0) on
  // segment 2, and again the earlier segment wins.
  const struct {
    const char* what;
    const Curve3* curve;
    Vector3d p, q;
  } cases[] = {
      {"centre of a closed square: segment 0", &closed, {1, 1, 0}, {1, 0, 0}},
      {"near the closing segment", &closed, {-1, 1, 1}, {0, 1, 0}},
      {"open curve lacks the closing segment", &open, {-1, 1, 1}, {0, 0, 0}},
      {"past a corner", &closed, {3, 3, 0}, {2, 2, 0}},
      {"closed curve of one point", &single, {9, 0, 1}, {3, 3, 3}},
      {"open curve of one point", &lone, {9, 0, 1}, {9, 0, 1}},
      {"curve without points", &none, {9, 0, 1}, {9, 0, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    expectNear(getCurveProjectionTarget(*c.curve).Project(c.p), c.q);
  }
}

TEST(CurveProjectionTarget, ReadsTheCurveAtEachCallAndSharesOwnership) {
  Curve3 curve({{0, 0, 0}, {4, 0, 0}}, false);
  const ProjectionTarget byRef = getCurveProjectionTarget(curve);
  EXPECT_EQ(byRef.Project(Vector3d(1, 5, 0)), Vector3d(1, 0, 0));
  // Added after byRef was made: without the new segment from (4, 0, 0) to (4, 4, 0), the point (5,
  // 3, 0) would land on (4, 0, 0).
  curve.AppendVertex(Vector3d(4, 4, 0));
  EXPECT_EQ(byRef.Project(Vector3d(5, 3, 0)), Vector3d(4, 3, 0));

  auto shared = std::make_shared<Curve3>(curve);
  const std::weak_ptr<Curve3> watch = shared;
  const ProjectionTarget owner = getCurveProjectionTarget(std::shared_ptr<const Curve3>(shared));
  // The shared_ptr inside the target is now the last owner, so the curve must survive for the
  // Project call below.
  shared.reset();
  EXPECT_FALSE(watch.expired());
  EXPECT_EQ(owner.Project(Vector3d(2, -1, 0)), Vector3d(2, 0, 0));
}
