#include "FlatHost.h"

using namespace flathost;

namespace {

std::vector<std::pair<int, std::string>> secondLines;

void second(int level, CString text) {
  EXPECT_EQ(text.reserved, 0);
  EXPECT_EQ(text.data[text.length], '\0');
  secondLines.emplace_back(level, std::string(text.data, size_t(text.length)));
}

// One error line and one debug line through the flat interface.
void logTwoLines() {
  Wold_MeshDestroy(nullptr);
  NativeMeshData wrong{{nullptr, 0, 1}, {nullptr, 0, 1}};
  Wold_CreateMesh1(&wrong);
}

}  // namespace

TEST(CapsaLog, CallbacksReceiveEveryLineAndReplaceTheConsole) {
  secondLines.clear();
  Wold_SetSecondOutputLogCallback(&second);
  testing::internal::CaptureStdout();
  {
    LogLines intercepted;
    Wold_SetLogging(false);
    logTwoLines();
    Wold_SetLogging(true);
    logTwoLines();  // intercepted: still not on the console
    const auto lines = intercepted.lines();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], std::make_pair(4, std::string("Wold_MeshDestroy: handle is null.")));
    EXPECT_EQ(lines[1].first, 1);
    EXPECT_EQ(lines[1].second.rfind("Wold_CreateMesh1: Invalid type size.", 0), 0u);
    EXPECT_EQ(lines[2], lines[0]);
  }
  // Without an interceptor the console has the lines again.
  logTwoLines();
  Wold_SetSecondOutputLogCallback(nullptr);
  logTwoLines();
  const std::string console = testing::internal::GetCapturedStdout();
  size_t shown = 0;
  for (size_t at = console.find("handle is null."); at != std::string::npos; at = console.find("handle is null.", at + 1))
    ++shown;
  EXPECT_EQ(shown, 2u) << console;  // only the two calls after the interceptor was removed
  // The second output saw all six lines while it was installed, with their levels.
  ASSERT_EQ(secondLines.size(), 6u);
  EXPECT_EQ(secondLines[4].first, 4);
  EXPECT_EQ(secondLines[5].first, 1);
}
