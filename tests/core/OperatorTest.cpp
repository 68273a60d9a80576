/*
 * Checks the frame that mesh operators share, using small probes in place of real algorithms.
 * Update first refuses to run without a mesh, then calls UpdateMesh, and logs timer lines and any
 * failure before handing the status back. Probes expose whether they ran, saw a callback or
 * changed the mesh, and the tests set their result code or make them throw. Reference counts and
 * addresses show who owns a mesh or viewer.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "Tessel/core/MeshOperator.h"
#include "Tessel/core/Tessel.h"
#include "support/LogCapture.h"
#include "support/MeshBuilders.h"

using namespace wold;

namespace {

// Marks its mesh edited, records two timer stages and answers `code`.
class ProbeOperator : public MeshOperator {
 public:
  ProbeOperator() = default;
  explicit ProbeOperator(std::shared_ptr<Tessel> mesh) : MeshOperator(std::move(mesh)) {}
  explicit ProbeOperator(Tessel& mesh) : MeshOperator(mesh) {}
  int code = 0;
  int runs = 0;
  bool sawProgress = false;
  bool throwInside = false;

  // Every clock reading is one second after the previous one.
  void useTickingClock() {
    // The counter lives inside the stored callable, so the lambda must be mutable and successive
    // readings are 1 s, 2 s, 3 s and so on.
    stageTimer_.SetClock([t = 0]() mutable { return WoldSnapShotTimer::TimePoint(std::chrono::seconds(++t)); });
  }

 protected:
  std::unique_ptr<MeshOperatorStatus> UpdateMesh(ProgressFn progress) override {
    ++runs;
    if (throwInside) throw std::runtime_error("inside");
    TimerStart("Probe");
    // Update({}) passes an empty callback, so it has to be tested before it is called.
    sawProgress = static_cast<bool>(progress);
    if (progress) progress(0.5f);
    // One run moves the stamp by exactly one, which lets the tests prove that a run reached the
    // mesh they hold.
    mesh_->updateTimeStamp();
    TimerSnapShot("append");
    TimerSnapShot("finish");
    return std::make_unique<MeshOperatorStatus>(code);
  }
};

class ProbeReader : public MeshConstOperator {
 public:
  ProbeReader() = default;
  explicit ProbeReader(const Tessel& mesh) : MeshConstOperator(mesh) {}
  size_t seen = 0;

 protected:
  std::unique_ptr<MeshOperatorStatus> UpdateMesh(ProgressFn) override {
    seen = mesh_->RawVertexCount();
    return std::make_unique<MeshOperatorStatus>();
  }
};

struct DerivedStatus : MeshOperatorStatus {
  using MeshOperatorStatus::MeshOperatorStatus;
  // Handles its own code and leaves the rest to the base, so the shared codes keep their texts in
  // derived statuses.
  std::string ToString() const override { return code == 1000 ? "OwnText" : MeshOperatorStatus::ToString(); }
};

}  // namespace

TEST(MeshOperatorStatus, TextsOfEveryCode) {
  const struct {
    int code;
    const char* text;
  } cases[] = {{0, "Success"},          {1, "InvalidMesh"},     {2, "Cancelled"}, {3, "NotImplemented"},
               {4, "InvalidParameter"}, {5, "OperatorExpired"}, {7, "UnknownError"}, {-1, "UnknownError"}};
  for (const auto& c : cases) {
    const MeshOperatorStatus s(c.code);
    EXPECT_EQ(s.ToString(), c.text) << c.code;
    EXPECT_EQ(s.IsSuccess(), c.code == 0);
    EXPECT_EQ(s.IsFailed(), c.code != 0);
  }
  EXPECT_EQ(MeshOperatorStatus().code, 0);
  EXPECT_EQ(DerivedStatus(0).ToString(), "Success");
  EXPECT_EQ(DerivedStatus(1000).ToString(), "OwnText");
  EXPECT_EQ(DerivedStatus(4).ToString(), "InvalidParameter");
}

TEST(MeshOperator, UpdateWithoutMeshAnswersInvalidMeshAndRunsNothing) {
  testlog::LogCapture log;
  ProbeOperator op;
  // Timing is on to show that a refused update writes no timer lines either.
  op.TimerSet(true);
  const auto status = op.Update([](float) { return true; });
  EXPECT_EQ(status->code, 1);
  EXPECT_EQ(status->ToString(), "InvalidMesh");
  EXPECT_EQ(op.runs, 0);
  EXPECT_TRUE(log.lines().empty());

  ProbeReader reader;
  EXPECT_EQ(reader.Update({})->code, 1);
}

TEST(MeshOperator, FailureLineComesAfterTheTimerLines) {
  auto mesh = std::make_shared<Tessel>(testmesh::triangle());
  for (bool timing : {false, true}) {
    SCOPED_TRACE(timing);
    ProbeOperator op(mesh);
    // The ticking clock makes the percentages exact: start reads 1 s, append 2 s and finish 3 s,
    // so each stage takes 1 s of the 2 s total, or 50%.
    op.useTickingClock();
    op.TimerSet(timing);
    op.code = 1000;
    testlog::LogCapture log;
    const auto status = op.Update({});
    EXPECT_EQ(status->code, 1000);
    EXPECT_FALSE(op.sawProgress);
    std::vector<std::string> expected;
    if (timing)
      expected = {"Probe append elapsed time: 1.000000s(50.00%)", "Probe finish elapsed time: 1.000000s(50.00%)",
                  "Probe total elapsed time: 2.000000s"};
    expected.push_back("MeshOperator failed: UnknownError");
    EXPECT_EQ(log.texts(), expected);
    // Level 4 is the error level.
    EXPECT_EQ(log.lines().back().first, 4);
  }
}

TEST(MeshOperator, SuccessLogsNothingWithoutTiming) {
  Tessel mesh = testmesh::triangle();
  const int stamp = mesh.GetTimeStamp();
  testlog::LogCapture log;
  {
    // The operator gets the mesh by reference and must not take ownership. The inner scope ends
    // both the operator and the handle taken from it, so a wrong delete would hit the local mesh
    // before the checks below.
    ProbeOperator op(mesh);
    bool called = false;
    EXPECT_TRUE(op.Update([&](float f) { called = f == 0.5f; return true; })->IsSuccess());
    EXPECT_TRUE(called);
    std::shared_ptr<Tessel> handle = op.GetMesh();
    EXPECT_EQ(handle.get(), &mesh);
  }
  // Operator and handle are gone; the caller's mesh is untouched by that.
  EXPECT_EQ(mesh.GetTimeStamp(), stamp + 1);
  EXPECT_EQ(mesh.RawVertexCount(), 3u);
  EXPECT_TRUE(log.lines().empty());
}

TEST(MeshOperator, CopiesShareTheMeshAndTimerSetting) {
  auto mesh = std::make_shared<Tessel>(testmesh::triangle());
  testlog::LogCapture log;
  ProbeOperator op(mesh);
  op.TimerSet(true);
  ProbeOperator copy(op);
  EXPECT_TRUE(copy.TimerOn());
  EXPECT_EQ(copy.GetMesh(), mesh);
  // The owners are mesh, op and copy; the pointer returned by GetMesh above is a temporary and is
  // already gone.
  EXPECT_EQ(mesh.use_count(), 3);
  const int stamp = mesh->GetTimeStamp();
  copy.Update({});
  EXPECT_EQ(mesh->GetTimeStamp(), stamp + 1);

  auto other = std::make_shared<Tessel>();
  copy.SetMesh(other);
  // Giving the copy another mesh leaves op on the old one, so copies share a mesh only until one
  // is changed. The assignment below then drops op's reference too, leaving the local pointer
  // alone.
  EXPECT_EQ(mesh.use_count(), 2);
  op = copy;
  EXPECT_EQ(mesh.use_count(), 1);
  EXPECT_EQ(op.GetMesh(), other);
}

TEST(MeshOperator, ExceptionsPassThroughUpdate) {
  // The empty mesh is needed: without any mesh, Update would answer InvalidMesh and never reach
  // the throw.
  ProbeOperator op(std::make_shared<Tessel>());
  op.throwInside = true;
  EXPECT_THROW(op.Update({}), std::runtime_error);
}

TEST(MeshConstOperator, ReadsACallerOwnedMesh) {
  const Tessel mesh = testmesh::cube();
  ProbeReader reader(mesh);
  EXPECT_TRUE(reader.Update({})->IsSuccess());
  EXPECT_EQ(reader.seen, 8u);
  const Tessel other = testmesh::triangle();
  reader.SetMesh(other);
  reader.Update({});
  EXPECT_EQ(reader.seen, 3u);
  // The same address shows that the reader refers to the caller's mesh instead of a copy, so the
  // caller must keep it alive while the reader uses it.
  EXPECT_EQ(reader.GetMesh().get(), &other);
}

namespace {
// Every method is an empty override, because the test only needs an object that can be installed
// and whose owners can be counted.
struct CountingViewer : IDebugViewer {
  void AddMesh(const std::string&, const Tessel&) override {}
  void AddPoints(const std::string&, const std::vector<Vector3d>&) override {}
  void AddPolyline(const std::string&, const std::vector<Vector3d>&, bool) override {}
  void AddSegments(const std::string&, const std::vector<std::pair<Vector3d, Vector3d>>&) override {}
  void AddVectors(const std::string&, const std::vector<Vector3d>&, const std::vector<Vector3d>&) override {}
  void SetVertexColors(const std::string&, const std::vector<Vector3f>&) override {}
  void SetFaceColors(const std::string&, const std::vector<Vector3f>&) override {}
  void SetVisible(const std::string&, bool) override {}
  void Remove(const std::string&) override {}
  void Clear() override {}
  void Show() override {}
};
}  // namespace

TEST(DebugViewer, InstallReplaceAndUninstall) {
  // The installed viewer is global to the process, so this expects none to be set beforehand and
  // the test uninstalls its own at the end.
  EXPECT_EQ(GetDebugViewer(), nullptr);
  auto first = std::make_shared<CountingViewer>();
  SetDebugViewer(first);
  EXPECT_EQ(GetDebugViewer(), first);
  SetDebugViewer(std::make_shared<CountingViewer>());
  // Replacing the viewer must release the old one, leaving the local pointer as its sole owner.
  EXPECT_EQ(first.use_count(), 1);
  SetDebugViewer({});
  EXPECT_EQ(GetDebugViewer(), nullptr);
}
