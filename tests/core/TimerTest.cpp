/*
 * Drives a snapshot timer from a hand-set clock, so elapsed times are exact and no test has to
 * sleep. A test moves the clock, calls Start, SnapShot, Stop or Print, and compares the captured
 * log lines or the stored stages. Stage times are kept as time since the start; the printed
 * duration of a stage is the difference from the stage before it.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "Tessel/core/WoldSnapShotTimer.h"
#include "support/LogCapture.h"

using namespace wold;

namespace {

// A timer whose clock reads `seconds`, set by the test.
struct ManualClock {
  double seconds = 0;
  // The returned function reads this object through its pointer, so the clock must outlive the
  // timer that uses it. Adding 0.5 before the cast rounds to the nearest nanosecond instead of
  // cutting off.
  WoldSnapShotTimer::Clock clock() {
    return [this] {
      return WoldSnapShotTimer::TimePoint(std::chrono::nanoseconds(int64_t(seconds * 1e9 + 0.5)));
    };
  }
};

}  // namespace

// The clock runs from 10 to 10.5 to 12, giving stages of 0.5 and 1.5 out of 2 seconds, hence 25%
// and 75%. A unit value outside the named ones, here 7, prints microseconds.
TEST(WoldSnapShotTimer, PrintsStagesWithSharesThenTotalAndStops) {
  const struct {
    TimerUnit unit;
    std::vector<std::string> lines;
  } cases[] = {
      {TimerUnit::Seconds,
       {"remesh a elapsed time: 0.500000s(25.00%)", "remesh b elapsed time: 1.500000s(75.00%)",
        "remesh total elapsed time: 2.000000s"}},
      {TimerUnit::MilliSeconds,
       {"remesh a elapsed time: 500.000000ms(25.00%)", "remesh b elapsed time: 1500.000000ms(75.00%)",
        "remesh total elapsed time: 2000.000000ms"}},
      {TimerUnit(7), {"remesh a elapsed time: 500000.000000us(25.00%)", "remesh b elapsed time: 1500000.000000us(75.00%)",
                      "remesh total elapsed time: 2000000.000000us"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.unit));
    ManualClock t;
    WoldSnapShotTimer timer(c.unit);
    timer.SetClock(t.clock());
    t.seconds = 10;
    timer.Start("remesh");
    t.seconds = 10.5;
    timer.SnapShot("a");
    t.seconds = 12;
    timer.SnapShot("b");
    testlog::LogCapture log;
    timer.Print();
    EXPECT_EQ(log.texts(), c.lines);
    for (const auto& line : log.lines()) EXPECT_EQ(line.first, 2);
    EXPECT_FALSE(timer.Running());
    EXPECT_TRUE(timer.StageNames().empty());
    // Printing stops the timer and drops its stages, but it still counts as started.
    EXPECT_TRUE(timer.Started());
  }
}

TEST(WoldSnapShotTimer, StageNamesAreMadeUniqueAndNullRecordsNothing) {
  ManualClock t;
  WoldSnapShotTimer timer;
  timer.SetClock(t.clock());
  // Before Start a snapshot is dropped and there is nothing to print.
  timer.SnapShot("before start");
  timer.Print();
  EXPECT_TRUE(timer.StageNames().empty());

  timer.Start("x");
  t.seconds = 1;
  // All three snapshots fall at 1 second. Their stored times are 1, 1, 1 and not 1, 0, 0, because
  // each counts from the start.
  for (int i = 0; i < 3; ++i) timer.SnapShot("step");
  t.seconds = 4;
  // This name and the one below add no stage, yet the last elapsed time still moves on to 4 and
  // then 5.
  timer.SnapShot("");
  EXPECT_DOUBLE_EQ(timer.LastElapsed(), 4);
  t.seconds = 5;
  timer.SnapShot("null");
  EXPECT_DOUBLE_EQ(timer.LastElapsed(), 5);
  EXPECT_EQ(timer.StageNames(), (std::vector<std::string>{"step", "step[1]", "step[2]"}));
  EXPECT_EQ(timer.StageTimes(), (std::vector<double>{1, 1, 1}));
}

TEST(WoldSnapShotTimer, PrintWithoutStagesKeepsRunningAndStopFreezesElapsed) {
  ManualClock t;
  WoldSnapShotTimer timer;
  timer.SetClock(t.clock());
  testlog::LogCapture log;
  timer.Start("idle");
  timer.Print();
  EXPECT_TRUE(log.lines().empty());
  EXPECT_TRUE(timer.Running());

  t.seconds = 3;
  timer.Stop();
  // The clock runs on after the stop, so an elapsed time of 9 would show that the end time was not
  // frozen at 3.
  t.seconds = 9;
  EXPECT_DOUBLE_EQ(timer.ElapsedTotalSeconds(), 3);
  EXPECT_DOUBLE_EQ(timer.ElapsedTotalMilliSeconds(), 3000);
  // Stopped but still started: a later snapshot counts against the end time.
  timer.SnapShot("late");
  EXPECT_EQ(timer.StageTimes(), (std::vector<double>{3}));

  timer.CurrentElapsedTime();
  EXPECT_EQ(log.texts(), (std::vector<std::string>{"idle total elapsed time: 3.000000s"}));
}

TEST(WoldSnapShotTimer, DisplayOptions) {
  ManualClock t;
  // The clock is shared between runs and therefore set back to 0. The capture begins before the
  // first snapshot because print-at-once logs during SnapShot itself.
  auto run = [&](auto configure) {
    WoldSnapShotTimer timer("op");
    timer.SetClock(t.clock());
    configure(timer);
    t.seconds = 0;
    timer.Start("op");
    t.seconds = 0.25;
    testlog::LogCapture log;
    timer.SnapShot("a");
    t.seconds = 0.5;
    timer.SnapShot("b");
    timer.Print();
    return log.texts();
  };
  EXPECT_EQ(run([](WoldSnapShotTimer& x) { x.SetTotalsOnly(true); }),
            (std::vector<std::string>{"op total elapsed time: 0.500000s"}));
  // Lines printed at once show time since the start without a share, so b reads 0.5. Print then
  // adds only the total.
  EXPECT_EQ(run([](WoldSnapShotTimer& x) { x.SetPrintAtOnce(true); }),
            (std::vector<std::string>{"op a elapsed time: 0.250000s", "op b elapsed time: 0.500000s",
                                      "op total elapsed time: 0.500000s"}));
  // Rates are one over the stage's own duration: b gives 1 / (0.5 - 0.25) = 4, the total 1 / 0.5 =
  // 2.
  EXPECT_EQ(run([](WoldSnapShotTimer& x) { x.SetFrameRate(true); }),
            (std::vector<std::string>{"op a frameRate: 4.000000", "op b frameRate: 4.000000", "op total frameRate: 2.000000"}));
}

TEST(WoldSnapShotTimer, CopyKeepsStagesMoveTakesThem) {
  ManualClock t;
  WoldSnapShotTimer timer("n");
  timer.SetClock(t.clock());
  timer.Start("n");
  t.seconds = 1;
  timer.SnapShot("s");
  const WoldSnapShotTimer copy(timer);
  EXPECT_EQ(copy.StageNames(), timer.StageNames());
  WoldSnapShotTimer moved(std::move(timer));
  EXPECT_EQ(moved.StageNames(), (std::vector<std::string>{"s"}));
  EXPECT_EQ(moved.Name(), "n");
  // The source of a move is left with no stages and no name, and this is checked on purpose.
  EXPECT_TRUE(timer.StageNames().empty());  // NOLINT(bugprone-use-after-move)
  EXPECT_TRUE(timer.Name().empty());
}
