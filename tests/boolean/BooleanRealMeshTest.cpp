#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Polygon_mesh_processing/corefinement.h>
#include <CGAL/Polygon_mesh_processing/measure.h>
#include <CGAL/Surface_mesh.h>

#include "Tessel/boolean/Boolean.h"
#include "Tessel/core/Tessel.h"
#include "Tessel/repair/MeshUtils.h"
#include "support/LogCapture.h"
#include "support/MeshBuilders.h"
#include "support/TestData.h"

using namespace wold;
using namespace wold::alg;

namespace {

using K = CGAL::Exact_predicates_inexact_constructions_kernel;
using Mesh = CGAL::Surface_mesh<K::Point_3>;
namespace PMP = CGAL::Polygon_mesh_processing;

Mesh toCgal(const Tessel& m) {
  Mesh sm;
  std::vector<Mesh::Vertex_index> v(m.RawVertexCount());
  for (size_t i = 0; i < m.RawVertexCount(); ++i) {
    const Vector3d p = m.GetVertex(VertId(int(i)));
    v[i] = sm.add_vertex(K::Point_3(p.x, p.y, p.z));
  }
  for (const FaceId f : m.FaceIndexIter()) {
    const Index<VertId, 3> c = m.GetFaceVerts(f);
    sm.add_face(v[size_t(c[0].id)], v[size_t(c[1].id)], v[size_t(c[2].id)]);
  }
  return sm;
}

// The peer's volume of the same operation, or NaN when it fails.
double peerVolume(const Tessel& a, const Tessel& b, BooleanOperation op) {
  Mesh ma = toCgal(a), mb = toCgal(b), out;
  const bool ok = op == BooleanOperation::Union ? PMP::corefine_and_compute_union(ma, mb, out)
                                                : PMP::corefine_and_compute_difference(ma, mb, out);
  return ok ? PMP::volume(out) : std::nan("");
}

Matrix3d rotation(const Vector3d& k, double angle) {
  const double c = std::cos(angle), s = std::sin(angle), t = 1 - c;
  return Matrix3d(Vector3d(c + t * k.x * k.x, t * k.x * k.y - s * k.z, t * k.x * k.z + s * k.y),
                  Vector3d(t * k.x * k.y + s * k.z, c + t * k.y * k.y, t * k.y * k.z - s * k.x),
                  Vector3d(t * k.x * k.z - s * k.y, t * k.y * k.z + s * k.x, c + t * k.z * k.z));
}

void expectMatchesPeer(const Tessel& a, const Tessel& b) {
  for (const BooleanOperation op : {BooleanOperation::Union, BooleanOperation::AMinusB}) {
    SCOPED_TRACE(int(op));
    BooleanResult r = boolean(a, b, op);
    ASSERT_TRUE(r.valid()) << r.error;
    EXPECT_TRUE(testmesh::consistent(r.mesh)) << testmesh::checkConsistency(r.mesh);
    EXPECT_TRUE(r.mesh.IsClosed());
    const double ours = MeshUtils::ComputeMeshVolume(r.mesh), theirs = peerVolume(a, b, op);
    EXPECT_NEAR(ours, theirs, 1e-6 * std::abs(theirs));
  }
}

}  // namespace

TEST(BooleanRealMesh, ToothWithAMovedAndTurnedCopyMatchesTheCorefinement) {
  TESSEL_REQUIRE_DATA(path, "dental/case0_tooth16.obj");
  const Tessel tooth = testdata::readObj(path);
  // An oblique axis: the crown has flat patches in coordinate planes.
  const Vector3d centre = tooth.ComputeBoundBox().center();
  const Affine3d xf = Affine3d::translation(centre + Vector3d(0.3, 0, 0)) *
                      Affine3d::linear(rotation(Vector3d(1, 2, 3).normalized(), 10 * M_PI / 180)) *
                      Affine3d::translation(-centre);
  Tessel copy = tooth;
  copy.TransformVertex(xf);
  expectMatchesPeer(tooth, copy);
}

TEST(BooleanRealMesh, StudyModelWithABoxThroughEveryToothMatchesTheCorefinement) {
  TESSEL_REQUIRE_DATA(path, "dental/case0_lower_model.obj");
  const Tessel model = testdata::readObj(path);
  const Box3d bb = model.ComputeBoundBox();
  const Vector3d size = bb.max - bb.min;
  // Over the whole arch, from 60 % of its height up: the lower face cuts
  // through every crown. Slightly tilted to stay off the model's own planes.
  Tessel box = testmesh::cube();
  const Vector3d lo = bb.min + Vector3d(-1, -1, 0.6 * size.z), extent = size + Vector3d(2, 2, 1 - 0.6 * size.z);
  box.TransformVertex(Affine3d::linear(rotation(Vector3d(1, 1, 0).normalized(), 0.5 * M_PI / 180)) *
                      Affine3d::translation(lo) *
                      Affine3d::linear(Matrix3d(Vector3d(extent.x, 0, 0), Vector3d(0, extent.y, 0),
                                                Vector3d(0, 0, extent.z))));
  expectMatchesPeer(model, box);
}

namespace {

Affine3d turnedAndMoved(const Tessel& m, double degrees, const Vector3d& move) {
  const Vector3d c = m.ComputeBoundBox().center();
  return Affine3d::translation(c + move) *
         Affine3d::linear(rotation(Vector3d(1, 2, 3).normalized(), degrees * M_PI / 180)) * Affine3d::translation(-c);
}

// The whole operations of a and its moved copy (all four, or the union and
// the intersection only): closed, no triangulation error, volumes that add
// up; every edge checked on small meshes.
void expectVolumesAddUp(const Tessel& a, const Affine3d& xf, bool allFour) {
  Tessel b = a;
  b.TransformVertex(xf);
  const double va = MeshUtils::ComputeMeshVolume(a), vb = MeshUtils::ComputeMeshVolume(b);
  double v[4] = {};
  const BooleanOperation ops[4] = {BooleanOperation::Union, BooleanOperation::Intersection,
                                   BooleanOperation::AMinusB, BooleanOperation::BMinusA};
  for (int k = 0; k < (allFour ? 4 : 2); ++k) {
    SCOPED_TRACE(int(ops[k]));
    testlog::LogCapture log;
    BooleanResult r = boolean(a, b, ops[k]);
    ASSERT_TRUE(r.valid()) << r.error;
    EXPECT_TRUE(r.mesh.IsClosed());
    if (allFour) {
      EXPECT_TRUE(testmesh::consistent(r.mesh)) << testmesh::checkConsistency(r.mesh);
    }
    for (const std::string& line : log.texts()) EXPECT_EQ(line.rfind("CDT error", 0), std::string::npos) << line;
    v[k] = MeshUtils::ComputeMeshVolume(r.mesh);
  }
  EXPECT_NEAR(v[0] + v[1], va + vb, 1e-6 * (va + vb));
  if (!allFour) return;
  EXPECT_NEAR(v[2] + v[1], va, 1e-6 * va);
  EXPECT_NEAR(v[3] + v[1], vb, 1e-6 * vb);
}

}  // namespace

TEST(BooleanRealMesh, ToothWithATurnedAndMovedCopyAddsUp) {
  TESSEL_REQUIRE_DATA(path, "dental/case0_tooth11.obj");
  const Tessel tooth = testdata::readObj(path);
  expectVolumesAddUp(tooth, turnedAndMoved(tooth, 10, {0.3, 0, 0}), true);
  // About twenty steps of the exact grid away: crossings of one edge round
  // onto one place and must still be taken in the order that keeps them
  // apart.
  expectVolumesAddUp(tooth, turnedAndMoved(tooth, 0, {1e-7, 1e-7, 1e-7}), true);
}

// A copy 1e-4 mm away meets the model in nearly every face, with cut points
// that round past one another. The full table (both study models, moves and
// turns, all four operations) is printed by check_boolean_arches.
TEST(BooleanRealMesh, StudyModelWithACopyMovedByATenthOfAMicronAddsUp) {
  TESSEL_REQUIRE_DATA(path, "dental/case0_lower_model.obj");
  const Tessel model = testdata::readObj(path);
  expectVolumesAddUp(model, Affine3d::translation({1e-4, 1e-4, 1e-4}), false);
}
