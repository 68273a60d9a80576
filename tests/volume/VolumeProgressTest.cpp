/*
 * Runs volume operations with a recording progress callback and checks how they report and how
 * they stop. The operations list wraps each call as a function that takes the callback and says
 * whether a result came out, while the probe supplies the callback and keeps its record. One test
 * lets the runs finish and examines the reports; the other refuses at a chosen fraction and times
 * the return. Every run needs a new probe, because its start time and refusal state are never
 * reset.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Tessel/volume/DentalShell.h"
#include "Tessel/volume/MarchingCubes.h"
#include "Tessel/volume/MeshShellGenerator.h"
#include "Tessel/volume/OffsetMesh.h"
#include "Tessel/volume/ThickOffset.h"
#include "support/LogCapture.h"
#include "support/MeshBuilders.h"
#include "volume/DomeFixture.h"
#include "volume/ShellFixtures.h"
#include "volume/VolumeFixtures.h"

using namespace wold;

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// Sanitizer builds run several times slower; the limit is for a plain build.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr double kStopLimit = 1.0;
#else
constexpr double kStopLimit = 0.2;
#endif

// What an operation reported, and whether it called again after a refusal.
struct Probe {
  // Taken at construction, so a probe has to be created right before the run it times.
  Clock::time_point start = Clock::now();
  // Filled together with the values below: the same index in both means the same report.
  std::vector<double> times;
  std::vector<float> values;
  // Answers false from the first report at or past this fraction on.
  float refuseFrom = 2;
  // Negative until a refusal happens; elapsed times are never below zero, so the two cannot be
  // confused.
  double refusedAt = -1;
  int callsAfterRefusal = 0;

  // The callback holds a pointer to this probe, which must therefore stay in place until the
  // operation has returned. With the default limit of 2, reports up to 1 are never refused.
  ProgressFn fn() {
    return [this](float f) {
      if (refusedAt >= 0) return ++callsAfterRefusal, false;
      times.push_back(secondsSince(start));
      values.push_back(f);
      // With a limit of 0.5, a report of 0.4 is accepted; one of 0.6 is still recorded, then
      // refused.
      if (f < refuseFrom) return true;
      refusedAt = secondsSince(start);
      return false;
    };
  }
};

struct Operation {
  const char* name;
  // Runs it; true when it produced a result.
  std::function<bool(ProgressFn)> run;
};

std::vector<Operation> operations() {
  // Static, so the lambdas can use the shapes without capturing them, and after this function has
  // returned.
  static const Tessel sphere = testmesh::sphere(32, 64, 4.0);
  static const Tessel disc = shellfix::build(shellfix::disc(5, 10, 48));
  // The circle lies on the sphere of radius 4: at height 0.5 its radius squared is 16 - 0.25.
  static const std::vector<Vector3d> rimCurve = domefix::circle(std::sqrt(16 - 0.25), 0.5, 40);
  MarchingCubesParams mc;
  mc.iso = 0;
  mc.belowIsoInside = true;
  return {
      {"marchingCubes",
       [mc](ProgressFn p) mutable {
         // Changes the lambda's own copy of the parameters, hence the mutable; a later run
         // overwrites the callback.
         mc.progress = std::move(p);
         return bool(volume::marchingCubes(volfix::sphereGetter(128, 50), mc));
       }},
      {"offsetMesh", [](ProgressFn p) { return bool(volume::offsetMesh(sphere, 0.5f, 0.04f, std::move(p))); }},
      {"offsetOpenMesh", [](ProgressFn p) { return bool(volume::offsetOpenMesh(disc, 0.5f, 0.04f, std::move(p))); }},
      {"generateThick", [](ProgressFn p) { return bool(generateThick(disc, 1.0, 0.06, false, std::move(p))); }},
      {"generateThick matching edges",
       [](ProgressFn p) { return bool(generateThick(disc, 1.0, 0.06, true, std::move(p))); }},
      {"generateOffset", [](ProgressFn p) { return bool(generateOffset(sphere, 0.5, 0.1, true, std::move(p))); }},
      {"shell generator",
       [](ProgressFn p) {
         // A new generator with its own copy of the disc, so no state carries over between runs.
         MeshShellGenerator gen(std::make_shared<Tessel>(disc));
         gen.SetTargetEdgeLength(0.3);
         return gen.Update(std::move(p))->code == 0;
       }},
      // Fine enough that the surfaces are decimated and refined by strips.
      {"shell generator by strips",
       [](ProgressFn p) {
         MeshShellGenerator gen(std::make_shared<Tessel>(disc));
         gen.SetTargetEdgeLength(0.1);
         return gen.Update(std::move(p))->code == 0;
       }},
      {"dental shell",
       [](ProgressFn p) {
         return bool(generateShellFromDentalModel(sphere, rimCurve, 1.0, 0.2, 0.15, 0, 1, 0, 0, {0, 0, 1},
                                                  std::move(p)));
       }},
  };
}

}  // namespace

TEST(VolumeProgress, ReportsEarlyClimbsToOneAndNeverFallsBack) {
  for (const Operation& op : operations()) {
    SCOPED_TRACE(op.name);
    Probe probe;
    testlog::LogCapture quiet;
    ASSERT_TRUE(op.run(probe.fn()));
    const double total = secondsSince(probe.start);
    ASSERT_FALSE(probe.values.empty());
    // A tenth of a second of slack: one descheduling of a loaded machine.
    constexpr double kSlack = 0.1;
    // A run of 2 seconds may take 0.3 seconds to its first report.
    EXPECT_LE(probe.times.front(), 0.1 * total + kSlack);
    // Equal neighbours pass; only a drop fails.
    for (size_t i = 1; i < probe.values.size(); ++i) ASSERT_GE(probe.values[i], probe.values[i - 1]) << i;
    EXPECT_EQ(probe.values.back(), 1.0f);
    // No silent stretch as long as half the run.
    double longest = probe.times.front();
    // The fraction reported just before the longest gap, to show where the run went quiet; 0 means
    // before the first report.
    float after = 0;
    for (size_t i = 1; i < probe.times.size(); ++i)
      if (probe.times[i] - probe.times[i - 1] > longest) {
        longest = probe.times[i] - probe.times[i - 1];
        after = probe.values[i - 1];
      }
    EXPECT_LT(longest, total / 2 + kSlack) << "total " << total << ", silent after " << after;
  }
}

TEST(VolumeProgress, StopsPromptlyAndSilentlyOnceRefused) {
  // Refusing from 0 stops at the very first report, and 0.5 stops a run that is already under way.
  for (const Operation& op : operations())
    for (const float from : {0.0f, 0.5f}) {
      SCOPED_TRACE(testing::Message() << op.name << " refused from " << from);
      Probe probe;
      probe.refuseFrom = from;
      testlog::LogCapture quiet;
      EXPECT_FALSE(op.run(probe.fn()));
      // Must hold before the timing below: an unrefused probe keeps -1, which would add a second
      // to the difference.
      ASSERT_GE(probe.refusedAt, 0);
      EXPECT_EQ(probe.callsAfterRefusal, 0);
      // Covers everything between the refusal and the return, including any clean-up by the
      // operation.
      EXPECT_LT(secondsSince(probe.start) - probe.refusedAt, kStopLimit);
    }
}
