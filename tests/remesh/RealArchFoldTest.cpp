// The refiners and decimators on whole real arches add no self-intersecting
// face pair and turn no face over. The full table of every refiner on both
// arches is in the refiner benchmark (bench_refiners --fold_table).
#include <gtest/gtest.h>

#include <memory>

#include "Tessel/geometry/WoldAABBTree.h"

#include "Tessel/boolean/SelfCollidingTriangles.h"
#include "Tessel/core/Tessel.h"
#include "Tessel/remesh/MeshSimplification.h"
#include "Tessel/remesh/TesselDecimation.h"
#include "Tessel/remesh/TesselRemesher.h"
#include "Tessel/repair/MeshUtils.h"
#include "support/TestData.h"

using namespace wold;

namespace {

size_t crossingPairs(const Tessel& m) {
  const auto pairs = alg::findSelfCollidingTrianglePairs(m);
  return pairs ? pairs->size() : size_t(-1);
}

// Faces of `result` that point away from the input around them: the nearest
// input face opposes them and no input face within `slack` farther agrees.
// The slack keeps a face at a crease or between two close sheets, where the
// nearest face is a matter of hundredths of a millimetre, from counting.
int turnedOverFaces(const Tessel& result, const Tessel& input, double slack) {
  const WoldAABBTree& tree = input.GetAABBTree(true);
  int turned = 0;
  for (const FaceId f : result.GetValidFaces()) {
    const Vector3d n = result.GetFaceNormalUnsafe(f, true), c = result.GetFaceCenter(f);
    FaceId near;
    const double d = distance(tree.Project(c, near), c);
    if (dot(n, input.GetFaceNormalUnsafe(near, true)) >= 0) continue;
    const double reachSq = (d + slack) * (d + slack);
    bool agrees = false;
    for (const FaceId g : input.GetValidFaces())
      if (dot(n, input.GetFaceNormalUnsafe(g, false)) > 0 && input.TrianglePointSquaredDistance(g, c) <= reachSq) {
        agrees = true;
        break;
      }
    turned += !agrees;
  }
  return turned;
}

double meanEdge(const Tessel& m) {
  double lo = 0, hi = 0, mean = 0;
  MeshUtils::ComputeEdgeLength(m, lo, hi, mean);
  return mean;
}

}  // namespace

// Decimating the study model to a tenth used to leave faces turned about 100
// degrees from the surface they replaced.
TEST(RealArchFolds, DecimationToATenthTurnsNoFaceOverAndCrossesNothing) {
  TESSEL_REQUIRE_DATA(path, "dental/case0_upper_model.obj");
  const Tessel input = testdata::readObj(path);
  ASSERT_EQ(crossingPairs(input), 0u);
  const int target = int(input.ValidFaceCount() / 10);
  {
    SCOPED_TRACE("TesselDecimation");
    auto mesh = std::make_shared<Tessel>(input);
    TesselDecimation op(mesh);
    op.SetReduceTargetFaceCount(target);
    ASSERT_EQ(op.Update({})->code, 0);
    EXPECT_LE(mesh->ValidFaceCount(), size_t(target) + 1);
    EXPECT_EQ(turnedOverFaces(*mesh, input, 0.01), 0);
    EXPECT_EQ(crossingPairs(*mesh), 0u);
  }
  {
    SCOPED_TRACE("MeshSimplification");
    auto mesh = std::make_shared<Tessel>(input);
    MeshSimplification op(mesh);
    op.SetReduceToTriangleRatio(0.1);
    op.Update({});
    EXPECT_LT(mesh->ValidFaceCount(), input.ValidFaceCount() / 5);
    EXPECT_EQ(turnedOverFaces(*mesh, input, 0.01), 0);
    EXPECT_EQ(crossingPairs(*mesh), 0u);
  }
}

TEST(RealArchFolds, RemeshPipelineOnTheStudyModelCrossesNothing) {
  TESSEL_REQUIRE_DATA(path, "dental/case0_upper_model.obj");
  auto mesh = std::make_shared<Tessel>(testdata::readObj(path));
  ASSERT_EQ(crossingPairs(*mesh), 0u);
  TesselRemesher op(mesh);
  op.SetTargetEdgeLen(meanEdge(*mesh));
  ASSERT_EQ(op.Update({})->code, 0);
  EXPECT_EQ(crossingPairs(*mesh), 0u);
}
