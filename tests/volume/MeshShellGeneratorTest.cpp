/*
 * Builds shells over open discs, spheres and part of a tooth, then checks their distance from the
 * model, their closedness and the status codes. Most tests go through runShell, which configures a
 * generator, runs Update and hands back the code with the shell. An open model gives two sheets
 * joined round the rim into one closed piece, while a closed model leaves two separate sheets. The
 * expected distances follow from the gap and from gap plus thickness, with the voxel size as
 * tolerance.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <tbb/global_control.h>

#include "Tessel/core/Tessel.h"
#include "Tessel/geometry/MeshProjection.h"
#include "Tessel/repair/MeshComponents.h"
#include "Tessel/repair/MeshExtraction.h"
#include "Tessel/volume/MeshShellGenerator.h"
#include "Tessel/volume/ShellSurface.h"
#include "ShellFixtures.h"
#include "support/LogCapture.h"
#include "support/MeshBuilders.h"
#include "support/SurfaceChecks.h"
#include "support/TestData.h"

using namespace wold;

namespace {

int components(const Tessel& m) { return alg::MeshComponents::getFaceComponentMap(m).second; }

struct ShellRun {
  int code = -1;
  std::shared_ptr<Tessel> shell;
};

// The generator gets its own copy of the model, so the caller can measure the shell against the
// untouched input. Setup has to run before Update, and the log capture is alive during the run.
template <class Setup>
ShellRun runShell(const Tessel& model, Setup&& setup) {
  MeshShellGenerator gen(std::make_shared<Tessel>(model));
  setup(gen);
  testlog::LogCapture quiet;
  const int code = gen.Update({})->code;
  return {code, gen.GetShell()};
}

// Distance of every shell vertex from the model, split into those whose
// nearest model point is inside the model's surface and those at its rim.
struct Distances {
  double minInside = 1e9, maxInside = 0;
  int nearInner = 0, nearOuter = 0, between = 0;
};
Distances distances(const Tessel& shell, const Tessel& model, double inner, double outer, double tol1, double tol2) {
  Distances d;
  // One tree serves all the projections below, so the model must not change during the loop.
  const AABBTree& tree = model.GetAlgAABBTree(true);
  for (const VertId v : shell.GetValidVerts()) {
    const auto proj = alg::findProjectionOnMesh(shell.GetVertexUnsafe(v), model, tree);
    // Shell vertices nearest to the rim belong to the part that wraps round the edge, where
    // distances between the two sheets are normal and would blur the counts.
    if (proj.facePoint.isBoundary(model)) continue;
    const double r = std::sqrt(proj.distSq);
    d.minInside = std::min(d.minInside, r), d.maxInside = std::max(d.maxInside, r);
    // The inner band is tested first. With 0.2 and 0.14 it covers 0.06 to 0.34, and with 1.2 and
    // 0.84 the outer one covers 0.36 to 2.04, so 0.35 counts as between.
    if (std::abs(r - inner) <= tol1)
      ++d.nearInner;
    else if (std::abs(r - outer) <= tol2)
      ++d.nearOuter;
    else
      ++d.between;
  }
  return d;
}

}  // namespace

TEST(MeshShellGenerator, SettersClampAndStatusTexts) {
  MeshShellGenerator gen(std::make_shared<Tessel>());
  EXPECT_EQ(gen.GetShell(), nullptr);
  // Values below the lower limit are raised to it: 0.01 for gap, thickness and target edge, 0.1
  // for the slide. The mode is clamped to 0 to 3.
  gen.SetGap(0);
  gen.SetThickness(-3);
  gen.SetTargetEdgeLength(0.001);
  gen.SetEdgeSlideLength(0.05);
  EXPECT_DOUBLE_EQ(gen.GetGap(), 0.01);
  EXPECT_DOUBLE_EQ(gen.GetThickness(), 0.01);
  EXPECT_DOUBLE_EQ(gen.GetTargetEdgeLength(), 0.01);
  EXPECT_DOUBLE_EQ(gen.GetEdgeSlideLength(), 0.1);
  gen.SetShellMode(7);
  EXPECT_EQ(gen.GetShellMode(), 3);
  gen.SetShellMode(-1);
  EXPECT_EQ(gen.GetShellMode(), 0);

  const struct {
    int code;
    const char* text;
  } texts[] = {{1000, "DivdieAreaFail"}, {1001, "DecimateFail"}, {1002, "OffsetFail"},
               {1003, "OuterShellGenerateFail"}, {1004, "InnerShellGenerateFail"}, {1005, "ShellMergeFail"},
               {0, "Success"}, {2, "Cancelled"}, {1006, "UnknownError"}};
  // Texts are compared letter for letter, and a code outside the table, such as 1006, gives the
  // fallback text.
  for (const auto& t : texts) EXPECT_EQ(MeshShellOperatorStatus(t.code).ToString(), t.text);
}

TEST(MeshShellGenerator, VoxelSizesAndRoadsByMode) {
  // Mode 0 offsets both surfaces from the model, by 0.2 and by 0.2 + 1.0. Modes 1 and 3 build the
  // outer one first and come back by 1.0; mode 2 builds the inner one and goes out by 1.0.
  // Automatic voxel sizes are 0.7 times the absolute offset, such as 0.7 * 1.2 = 0.84. With given
  // sizes, modes 1 and 2 use the size of the first surface for both. The first surface is flipped
  // where it is the inner one.
  const struct {
    int mode;
    bool autoSize;
    ShellSurfacePlan plan;
  } cases[] = {
      {0, true, {{0.2f, 1.2f}, {0.14f, 0.84f}, true}},
      {1, true, {{1.2f, -1.0f}, {0.84f, 0.7f}, false}},
      {2, true, {{0.2f, 1.0f}, {0.14f, 0.7f}, true}},
      {3, true, {{1.2f, -1.0f}, {0.84f, 0.7f}, false}},
      {0, false, {{0.2f, 1.2f}, {0.05f, 0.3f}, true}},
      {1, false, {{1.2f, -1.0f}, {0.3f, 0.3f}, false}},
      {2, false, {{0.2f, 1.0f}, {0.05f, 0.05f}, true}},
      {3, false, {{1.2f, -1.0f}, {0.3f, 0.05f}, false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.mode << " " << c.autoSize);
    const ShellSurfacePlan p = shellSurfacePlan(c.mode, 0.2, 1.0, 0.05, 0.3, c.autoSize);
    for (int k = 0; k < 2; ++k) {
      EXPECT_FLOAT_EQ(p.offset[k], c.plan.offset[k]);
      EXPECT_FLOAT_EQ(p.voxelSize[k], c.plan.voxelSize[k]);
    }
    EXPECT_EQ(p.flipFirst, c.plan.flipFirst);
  }
  // At the default target 0.2 the fine first surface is only decimated, the
  // coarse second one remeshed first.
  EXPECT_FALSE(remeshesBeforeDecimation(0.2, 0.14f));
  EXPECT_TRUE(remeshesBeforeDecimation(0.2, 0.84f));
}

TEST(MeshShellGenerator, EveryModeClosesTheShellOverAnOpenSurface) {
  const Tessel disc = shellfix::build(shellfix::disc(5, 10, 48));
  const struct {
    int mode, smoothing;
  } cases[] = {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {0, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << " smoothing " << c.smoothing);
    const ShellRun r = runShell(disc, [&](MeshShellGenerator& g) {
      g.SetShellMode(c.mode);
      g.SetTargetEdgeLength(0.3);
      g.SetBoundarySmooth(c.smoothing, 0.5);
    });
    ASSERT_EQ(r.code, 0);
    ASSERT_TRUE(r.shell);
    // One component without open edges shows that the two sheets were stitched along their whole
    // rim.
    EXPECT_EQ(components(*r.shell), 1);
    EXPECT_EQ(surfacecheck::openOrNonManifoldComponents(*r.shell), 0);
    EXPECT_GT(testmesh::signedVolume(*r.shell), 0.7 * 78.5);  // faces outward, about area x thickness
    // The same tolerances serve all modes: the automatic voxel sizes 0.7 * 0.2 and 0.7 * 1.2.
    const Distances d = distances(*r.shell, disc, 0.2, 1.2, 0.14, 0.84);
    EXPECT_GT(d.minInside, 0.2 - 0.14);
    EXPECT_LT(d.maxInside, 1.2 + 0.84);
    // The bounds above would also hold for a single sheet, so both distances must be well
    // populated.
    EXPECT_GT(d.nearInner, 100);
    EXPECT_GT(d.nearOuter, 100);
  }
}

// Mode 0 builds its two surfaces side by side, and the decimations check
// collapses ahead on worker threads: neither may change the shell.
TEST(MeshShellGenerator, SameShellForAnyThreadCount) {
  const Tessel disc = shellfix::build(shellfix::disc(5, 10, 48));
  auto run = [&](size_t threads) {
    // Held by pointer so that the limit outlives the if and covers the run. A thread count of 0
    // sets no limit.
    std::unique_ptr<tbb::global_control> limit;
    if (threads) limit = std::make_unique<tbb::global_control>(tbb::global_control::max_allowed_parallelism, threads);
    const ShellRun r = runShell(disc, [](MeshShellGenerator& g) { g.SetTargetEdgeLength(0.15); });
    EXPECT_EQ(r.code, 0);
    std::vector<double> coords;
    // Walks the faces in index order and writes 9 numbers for each, so the comparison covers face
    // order and corner order as well as positions.
    for (FaceId f(0); f.id < int(r.shell->RawFaceCount()); ++f.id)
      if (r.shell->Valid(f))
        for (const VertId v : r.shell->GetFaceVerts(f)) {
          const Vector3d p = r.shell->GetVertex(v);
          coords.insert(coords.end(), {p.x, p.y, p.z});
        }
    return coords;
  };
  const std::vector<double> one = run(1);
  // More than 4000 faces, so that the parallel steps have real work to disagree on.
  EXPECT_GT(one.size(), 9u * 4000);
  EXPECT_TRUE(one == run(0));
  EXPECT_TRUE(one == run(2));
}

TEST(MeshShellGenerator, ClosedModelGivesTwoUnstitchedSheets) {
  const Tessel sphere = testmesh::sphere(24, 48, 3.0);
  const ShellRun r = runShell(sphere, [](MeshShellGenerator&) {});
  ASSERT_EQ(r.code, 0);
  // A closed sphere has no rim to stitch, so the sheets stay apart.
  ASSERT_EQ(components(*r.shell), 2);
  const auto radii = shellfix::radii(*r.shell);
  // With the default settings the sheets lie at 3 + 0.2 and 3 + 1.2, each within its voxel size.
  EXPECT_NEAR(radii.min, 3.2, 0.14);
  EXPECT_NEAR(radii.max, 4.2, 0.84);
  // The inner sheet faces the model: the two volumes nearly cancel.
  const double v = testmesh::signedVolume(*r.shell);
  // The expected volume is that between the spheres, about 173, with 10 percent allowed.
  EXPECT_NEAR(v, 4.0 / 3 * M_PI * (std::pow(4.2, 3) - std::pow(3.2, 3)), 0.1 * v);
}

TEST(MeshShellGenerator, KeepsOnlyTheLargestPartOfEachSurface) {
  const auto two = shellfix::joined(generated::sphere(16, 32, 3.0), shellfix::shifted(generated::sphere(8, 16, 1.5), 10, 0, 0));
  const ShellRun r = runShell(shellfix::build(two), [](MeshShellGenerator& g) {
    // The cell sizes set below apply only with automatic sizing turned off.
    g.SetCellSizeAuto(false);
    g.SetInnerCellSize(0.15);
    g.SetOuterCellSize(0.4);
    g.SetTargetEdgeLength(0.4);
  });
  ASSERT_EQ(r.code, 0);
  EXPECT_EQ(components(*r.shell), 2);
  // The large sphere's outer sheet ends near 4.2. The small sphere spans x from 8.5 to 11.5, so a
  // bound of 5 shows that its sheets are gone and that the two components are those of the large
  // one.
  EXPECT_LT(r.shell->ComputeBoundBox().max.x, 5.0);
}

TEST(MeshShellGenerator, FailuresLeaveAnEmptyShell) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    const char* what;
    Tessel model;
    int mode;
    double gap;
    int code;
  } cases[] = {
      {"no faces", Tessel(), 0, 0.2, 1002},
      {"NaN gap", testmesh::sphere(8, 16, 2.0), 0, nan, 1002},
      {"slide on a closed surface", testmesh::sphere(8, 16, 2.0), 3, 0.2, 1003},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const ShellRun r = runShell(c.model, [&](MeshShellGenerator& g) {
      g.SetShellMode(c.mode);
      g.SetGap(c.gap);
    });
    EXPECT_EQ(r.code, c.code);
    // Before the first run GetShell() gives null; after a failed one it gives a mesh without
    // faces, so callers have to look at the code or the face count.
    ASSERT_TRUE(r.shell);
    EXPECT_EQ(r.shell->ValidFaceCount(), 0u);
  }
}

TEST(MeshShellGenerator, ShellOverAToothCapLiesAtGapAndThickness) {
  TESSEL_REQUIRE_DATA(path, "dental/case0_tooth11.obj");
  const Tessel tooth = testdata::readObj(path);
  // The occlusal half of the crown (its biting side faces -Y): an open cap.
  const Box3d box = tooth.ComputeBoundBox();
  const double cutY = 0.5 * (box.min.y + box.max.y);
  // Whole faces are picked by their centre, so the rim follows the triangle edges instead of a
  // straight cut.
  std::vector<FaceId> cap;
  for (const FaceId f : tooth.GetValidFaces())
    if (tooth.GetFaceCenter(f).y < cutY) cap.push_back(f);
  const auto model = ExtractMeshByFaces(tooth, cap, nullptr, nullptr);
  ASSERT_TRUE(model);
  const ShellRun r = runShell(*model, [](MeshShellGenerator&) {});
  ASSERT_EQ(r.code, 0);
  EXPECT_EQ(components(*r.shell), 1);
  EXPECT_EQ(surfacecheck::openOrNonManifoldComponents(*r.shell), 0);
  const Distances d = distances(*r.shell, *model, 0.2, 1.2, 0.14, 0.84);
  EXPECT_GT(d.minInside, 0.2 - 0.14);
  EXPECT_LT(d.maxInside, 1.2 + 0.84);
  // A real surface is curved, so up to a tenth of the measured vertices may fall outside both
  // bands.
  EXPECT_GT(d.nearInner + d.nearOuter, 0.9 * (d.nearInner + d.nearOuter + d.between));
}

TEST(MeshShellGenerator, EdgeSlideStopsTheInnerSurfaceShortOfTheRim) {
  const Tessel disc = shellfix::build(shellfix::disc(5, 10, 48));
  // The widest vertex of the inner surface, 0.2 above the disc.
  auto innerReach = [&](int mode, double slide) {
    const ShellRun r = runShell(disc, [&](MeshShellGenerator& g) {
      g.SetShellMode(mode);
      g.SetTargetEdgeLength(0.3);
      g.SetEdgeSlideLength(slide);
    });
    EXPECT_EQ(r.code, 0);
    double reach = 0;
    for (const VertId v : r.shell->GetValidVerts()) {
      const Vector3d p = r.shell->GetVertexUnsafe(v);
      // Looks at vertices with z between 0.15 and 0.25, which leaves out the outer sheet and most
      // of the side wall. The result stays 0 if none lies there.
      if (std::abs(p.z - 0.2) < 0.05) reach = std::max(reach, std::hypot(p.x, p.y));
    }
    return reach;
  };
  // Mode 1 also builds the outer surface first but without the slide, so it gives the reach from
  // which the slide length is subtracted.
  const double plain = innerReach(1, 0.3);
  EXPECT_NEAR(innerReach(3, 0.3), plain - 0.3, 0.15);
  EXPECT_NEAR(innerReach(3, 1.0), plain - 1.0, 0.15);
}

TEST(MeshShellGenerator, TimerTracesEveryStageInOrder) {
  const Tessel disc = shellfix::build(shellfix::disc(5, 10, 48));
  const Tessel twoDiscs =
      shellfix::build(shellfix::joined(shellfix::disc(5, 10, 48), shellfix::shifted(shellfix::disc(2, 4, 24), 20, 0, 0)));
  // The stage lists differ for a reason: small parts are removed where the model has two discs,
  // the flip belongs to mode 0, and smoothing appears when its count is not zero. In mode 0 the
  // fine first surface skips remeshing. Its two surfaces are built side by side, yet their lines
  // must come out in order.
  const struct {
    const char* what;
    // A reference, so both discs have to outlive the table.
    const Tessel& model;
    int mode, smoothing;
    std::vector<std::string> stages;
  } cases[] = {
      {"mode 0, smoothed", disc, 0, 1,
       {"Offset surface1", "Divide surface1", "Decimate surface1", "Offset surface2", "Divide surface2",
        "Remesh surface2", "Decimate surface2", "Flip first shell", "AppendMesh", "fill small holes",
        "stitch two boundary", "Remesh", "Smooth mesh", "total"}},
      {"mode 1, two parts", twoDiscs, 1, 0,
       {"Offset surface1", "Divide surface1", "Remove small mesh1", "Remesh surface1", "Decimate surface1",
        "Offset surface2", "Divide surface2", "Remove small mesh2", "Remesh surface2", "Decimate surface2",
        "AppendMesh", "fill small holes", "stitch two boundary", "Remesh", "total"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MeshShellGenerator gen(std::make_shared<Tessel>(c.model));
    gen.TimerSet(true);
    gen.SetShellMode(c.mode);
    gen.SetTargetEdgeLength(0.3);
    gen.SetBoundarySmooth(c.smoothing, 0.5);
    testlog::LogCapture log;
    ASSERT_EQ(gen.Update({})->code, 0);
    const std::string prefix = "MeshShellGenerator ", suffix = " elapsed time:";
    std::vector<std::string> stages;
    for (const std::string& line : log.texts()) {
      const size_t end = line.find(suffix);
      // Cuts the stage name out from between prefix and suffix and drops the measured time, which
      // changes from run to run. Other log lines are skipped.
      if (line.starts_with(prefix) && end != std::string::npos)
        stages.push_back(line.substr(prefix.size(), end - prefix.size()));
    }
    EXPECT_EQ(stages, c.stages);
  }
}
