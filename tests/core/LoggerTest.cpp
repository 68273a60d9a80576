/*
 * Drives the logger through its static calls and checks who receives each message. A message goes
 * to the interceptor if one is set, otherwise to stdout, and in both cases to the second output.
 * The on/off switch affects the console path alone. Callbacks and switch are global state, so the
 * fixture restores them after each of its tests.
 */
#include <gtest/gtest.h>

#include <vector>

#include "Tessel/core/WoldLogger.h"

using namespace wold;

namespace {
struct Captured {
  std::vector<std::pair<int, std::string>> lines;
  WoldLogger::Callback sink() {
    // The callback keeps a pointer to this object, so the Captured must stay alive and in place
    // for as long as the logger may call it.
    return [this](int level, const std::string& text) { lines.emplace_back(level, text); };
  }
};

struct LoggerReset : ::testing::Test {
  void TearDown() override {
    WoldLogger::SetInterceptor({});
    WoldLogger::SetSecondOutput({});
    WoldLogger::SetLogging(true);
  }
};
}  // namespace

TEST_F(LoggerReset, InterceptorReplacesConsoleAndSecondOutputSeesAll) {
  Captured intercepted, second;
  WoldLogger::SetLogging(false);
  WoldLogger::SetInterceptor(intercepted.sink());
  WoldLogger::SetSecondOutput(second.sink());
  WoldLogger::Debug("one");
  WoldLogger::Info("two");
  WoldLogger::Warn("three");
  WoldLogger::Error("four");
  const std::vector<std::pair<int, std::string>> expected{{1, "one"}, {2, "two"}, {3, "three"}, {4, "four"}};
  EXPECT_EQ(intercepted.lines, expected);
  EXPECT_EQ(second.lines, expected);
}

TEST_F(LoggerReset, ConsoleReceivesWhenNoInterceptor) {
  Captured intercepted;
  WoldLogger::SetInterceptor(intercepted.sink());
  // An empty callback uninstalls the interceptor, which brings the console output back.
  WoldLogger::SetInterceptor({});
  testing::internal::CaptureStdout();
  WoldLogger::Debug("to the console");
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_TRUE(intercepted.lines.empty());
  EXPECT_NE(out.find("to the console"), std::string::npos);
  EXPECT_NE(out.find("WoldLogger"), std::string::npos);
}

TEST_F(LoggerReset, SwitchOffSilencesOnlyTheConsole) {
  Captured second;
  WoldLogger::SetLogging(false);
  WoldLogger::SetSecondOutput(second.sink());
  testing::internal::CaptureStdout();
  // Level 3 is a warning; formatting happens before delivery, so the second output gets "value 3".
  logWarn("value {}", 3);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  ASSERT_EQ(second.lines.size(), 1u);
  EXPECT_EQ(second.lines[0], std::make_pair(3, std::string("value 3")));
}

TEST(TextForms, IdsAndPoints) {
  EXPECT_EQ(fmt::format("{}", FaceId(12)), "[12]");
  EXPECT_EQ(fmt::format("{}", VertId()), "[-1]");
  // The format spec applies to the number inside the brackets: width 3 turns 7 into 007.
  EXPECT_EQ(fmt::format("{:03}", EdgeId(7)), "[007]");
  EXPECT_EQ(fmt::format("{}", Vector3d(0.5, -1, 2)), "[0.500000, -1.000000, 2.000000]");
  EXPECT_EQ(fmt::format("{:.2f}", Vector3d(0.5, -1, 2)), "[0.50, -1.00, 2.00]");
  EXPECT_EQ(fmt::format("RemoveFaces failed for FaceId {0} with error code {1}", FaceId(12), 2),
            "RemoveFaces failed for FaceId [12] with error code 2");
}
