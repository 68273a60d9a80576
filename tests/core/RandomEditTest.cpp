#include <gtest/gtest.h>

#include <random>
#include <string>

#include "Tessel/core/Tessel.h"
#include "support/MeshBuilders.h"
#include "support/MeshState.h"
#include "support/TestData.h"

using namespace wold;

namespace {

// One random split, flip or collapse through a random overload; ids are
// drawn a little past the slots so refusals of bad ids are exercised too.
MeshResult randomEdit(Tessel& mesh, std::mt19937& rng) {
  const int slots = int(mesh.RawEdgeCount());
  const EdgeId e(std::uniform_int_distribution<int>(-1, slots + 2)(rng));
  const int form = std::uniform_int_distribution<int>(0, 2)(rng);
  const HEdgeId h(2 * e.id + form % 2);
  const bool inRange = e.id >= 0 && e.id < slots;
  const VertId a = inRange ? mesh.EdgeRecords()[e].e1.v : VertId(), b = inRange ? mesh.EdgeRecords()[e].e2.v : VertId();
  switch (std::uniform_int_distribution<int>(0, 2)(rng)) {
    case 0: {
      FlipEdgeInfo info;
      return form == 0 ? mesh.FlipEdge(e, info) : mesh.FlipEdge(h, info);
    }
    case 1: {
      SplitEdgeInfo info;
      const double t = std::uniform_real_distribution<double>(0, 1)(rng);
      if (form == 0) return mesh.SplitEdge(e, info, t);
      if (form == 1) return mesh.SplitEdge(a, b, info, t);
      return mesh.SplitEdge(h, info, t);
    }
    default: {
      CollapseEdgeInfo info;
      if (form == 0) return mesh.CollapseEdge(e, info);
      if (form == 1) return mesh.CollapseEdge(b, a, info);
      return mesh.CollapseEdge(h, info);
    }
  }
}

}  // namespace

TEST(TesselEdits, RandomEditsOnARealCrownKeepEveryRecordConsistent) {
  TESSEL_REQUIRE_DATA(path, "dental/case0_tooth16.obj");
  Tessel mesh = testdata::readObj(path);
  ASSERT_EQ(testmesh::checkConsistency(mesh), "");
  std::mt19937 rng(7);  // fixed seed: failures replay
  int done = 0, refused = 0;
  for (int step = 0; step < 2500; ++step) {
    const testmesh::MeshState before(mesh);
    if (randomEdit(mesh, rng) == MeshResult::Ok) {
      ++done;
    } else {
      ++refused;
      ASSERT_TRUE(testmesh::MeshState(mesh) == before) << "refused edit changed the mesh at step " << step;
    }
    const std::string problem = testmesh::checkConsistency(mesh);
    ASSERT_EQ(problem, "") << "step " << step;
  }
  EXPECT_GT(done, 2000);
  EXPECT_GT(refused, 50);
}
