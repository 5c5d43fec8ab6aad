// Frame timers: delay, repeat counts, carried time, time scale 0, Remove, RemoveAll, ids and failing callbacks.
#include <gtest/gtest.h>

#include "core/TimeMgr.h"
#include "support/EngineRig.h"

using namespace platform::engine;
using testing_support::EngineRig;

namespace {

// The members are built in declaration order, so the engine in rig exists before
// TimeMgr::Instance() is called, and timers is only a reference to that shared manager.
class TimeMgrTest : public ::testing::Test {
 protected:
  // A callback that records the pass number of each fire.
  TimeMgr::TimerHandler Recorder(std::vector<int>& fires) {
    // The handler keeps a reference to fires and the fixture pointer, so both must outlive the
    // timer. It reads pass when it fires, not when it is registered.
    return [this, &fires](const std::any&) { fires.push_back(pass); };
  }
  // Runs `n` passes of `seconds` each.
  void Pass(int n = 1, double seconds = 0.25) {
    for (int i = 0; i < n; ++i) {
      // The count goes up before the step, so a timer that fires in the very first step records 1,
      // not 0.
      ++pass;
      rig.Step(1, seconds);
    }
  }

  EngineRig rig;
  TimeMgr& timers = TimeMgr::Instance();
  int pass = 0;
};

using Fires = std::vector<int>;

TEST_F(TimeMgrTest, DelayDoFiresOnceWhenTheDelayHasAccumulated) {
  Fires fires;
  // At 0.25 s a pass the sums are 0.25, 0.5, 0.75 and 1.0, so the fourth pass is the first to
  // reach the delay. These steps are exact in binary, so no rounding shifts the pass.
  const int id = timers.DelayDo(Recorder(fires), 1.0f);
  Pass(10);
  EXPECT_EQ(fires, Fires{4});
  timers.Remove(id);  // long gone: nothing happens
  Pass(4);
  EXPECT_EQ(fires, Fires{4});
}

TEST_F(TimeMgrTest, DelayDoWithAParamPassesIt) {
  std::vector<std::string> got;
  // any_cast throws unless the stored type is exactly std::string, so the argument is built as one
  // instead of being a bare literal.
  timers.DelayDo([&](const std::any& p) { got.push_back(std::any_cast<std::string>(p)); }, std::string("hello"), 1.0f);
  bool empty = false;
  // Without a param the handler gets an any that holds nothing. The flag starts false, so the
  // check also fails if this callback does not run.
  timers.DelayDo([&](const std::any& p) { empty = !p.has_value(); }, 0.0f);
  Pass(4);
  EXPECT_EQ(got, std::vector<std::string>{"hello"});
  EXPECT_TRUE(empty);
}

TEST_F(TimeMgrTest, RepeatFiresItsCountAfterTheDelayAtTheInterval) {
  Fires fires;
  // The arguments are count 3, interval 0.5 and delay 2.0. The delay takes 8 passes and each
  // interval 2 more, and passes 13 to 20 show that the used-up timer stays silent.
  timers.Repeat(Recorder(fires), 3, 0.5f, 2.0f);
  Pass(20);
  EXPECT_EQ(fires, (Fires{8, 10, 12}));  // 2 s, 2.5 s, 3 s
}

TEST_F(TimeMgrTest, ACountOfZeroOrLessIsEndless) {
  Fires zero, negative;
  timers.Repeat(Recorder(zero), 0, 1.0f, 0.0f);
  timers.Repeat(Recorder(negative), -1, 1.0f, 0.0f);
  // Passes 2 to 4 bring the carried 0.25 s to exactly 1.0, which leaves nothing over, so from
  // there the fires are four passes apart. The next would be pass 16.
  Pass(13);
  // The first pass's 0.25 s is carried past the first fire, so the second comes three passes later.
  EXPECT_EQ(zero, (Fires{1, 4, 8, 12}));
  EXPECT_EQ(negative, zero);
}

TEST_F(TimeMgrTest, ZeroIntervalAndDelayFiresInEachOfTheNextPassesUntilTheCountIsUsed) {
  Fires fires;
  // With nothing to wait for, the timer is due in every pass, yet it fires once in each. Passes 6
  // to 8 check that the count of 5 ends it.
  timers.Repeat(Recorder(fires), 5, 0.0f, 0.0f);
  Pass(8);
  EXPECT_EQ(fires, (Fires{1, 2, 3, 4, 5}));
}

TEST_F(TimeMgrTest, TimeBeyondTheDuePointIsCarriedAndFiresAtMostOncePerPass) {
  Fires fires;
  timers.Repeat(Recorder(fires), 0, 1.0f, 0.0f);
  Pass(1, 0.0);  // fires, carried time 0
  // Although 2.5 s covers two intervals, the timer fires once and only one interval is taken off:
  // 2.5 - 1.0 = 1.5.
  Pass(1, 2.5);  // fires, carried 1.5
  Pass(1, 0.125);  // fires, carried 0.625
  // The carried 0.625 grows to 0.75 and 0.875, both short of the interval, so passes 4 and 5 are
  // silent.
  Pass(2, 0.125);
  Pass(1, 0.125);  // reaches 1.0 again
  EXPECT_EQ(fires, (Fires{1, 2, 3, 6}));
}

TEST_F(TimeMgrTest, TimeScaleZeroAdvancesNothingButAFreshZeroDelayTimerStillFires) {
  Fires slow, fresh;
  timers.Repeat(Recorder(slow), 0, 1.0f, 0.0f);
  Pass();  // its first fire
  rig.Engine().GetTime().SetTimeScale(0);
  // A delay of 0 is already met by an accumulated time of 0, so this timer needs no advance, while
  // the slow one stays at its carried 0.25 s.
  timers.DelayDo(Recorder(fresh), 0.0f);
  Pass(100);
  EXPECT_EQ(slow, Fires{1});
  EXPECT_EQ(fresh, Fires{2});
}

TEST_F(TimeMgrTest, RemoveOfAPendingTimerDoesNothingAndOfAnActiveOneDropsIt) {
  Fires pending, active;
  // A new timer is pending until the next pass takes it up. Remove looks only at active ones, so
  // this timer still fires at 0.5 s, in pass 2.
  timers.Remove(timers.DelayDo(Recorder(pending), 0.5f));
  const int id = timers.Repeat(Recorder(active), 0, 0.25f, 0.0f);
  timers.Remove(0);
  timers.Remove(999);
  Pass();
  // One pass has made the timer active, so the same call now takes effect and pass 1 remains its
  // only fire.
  timers.Remove(id);
  Pass(4);
  EXPECT_EQ(pending, Fires{2});
  EXPECT_EQ(active, Fires{1});
}

TEST_F(TimeMgrTest, ATimerFlaggedEarlierInTheSameWalkIsDroppedWithoutFiring) {
  Fires later;
  int laterId = 0;
  // laterId is captured by reference because it is assigned only after this handler exists. Both
  // timers are due in pass 2 and run in registration order, so the flag is set before the walk
  // reaches the second one.
  timers.DelayDo([&](const std::any&) { timers.Remove(laterId); }, 0.5f);
  laterId = timers.DelayDo(Recorder(later), 0.5f);
  Pass(4);
  EXPECT_TRUE(later.empty());
}

TEST_F(TimeMgrTest, ATimerRegisteredByACallbackWaitsForTheNextPass) {
  Fires inner;
  // The inner delay is 0, so nothing but the wait for the next pass keeps it from firing in pass
  // 1.
  timers.DelayDo([&](const std::any&) { timers.DelayDo(Recorder(inner), 0.0f); }, 0.0f);
  Pass();
  EXPECT_TRUE(inner.empty());
  Pass();
  EXPECT_EQ(inner, Fires{2});
}

TEST_F(TimeMgrTest, IdsCountUpFromOneAndAreNeverReused) {
  auto none = [](const std::any&) {};
  EXPECT_EQ(timers.DelayDo(none, 1), 1);
  EXPECT_EQ(timers.Repeat(none, 1, 1, 1), 2);
  EXPECT_EQ(timers.DelayDo(none, 7, 1), 3);
  Pass();
  // Neither RemoveAll nor DeInit below resets the id counter, so an id kept from before cannot
  // match a newer timer.
  timers.RemoveAll();
  EXPECT_EQ(timers.Repeat(none, 4, 1, 1, 1), 4);
  timers.DeInit();
  EXPECT_EQ(timers.DelayDo(none, 1), 5);
}

TEST_F(TimeMgrTest, RemoveAllDropsActiveAndPendingTimers) {
  Fires active, pending;
  timers.Repeat(Recorder(active), 0, 0.25f, 0.0f);
  Pass();
  // Registered after the pass, this timer is still pending when RemoveAll runs, while the first is
  // already active.
  timers.DelayDo(Recorder(pending), 0.0f);
  timers.RemoveAll();
  Pass(4);
  EXPECT_EQ(active, Fires{1});
  EXPECT_TRUE(pending.empty());
}

TEST_F(TimeMgrTest, AFailingCallbackIsLoggedEveryPassAndHoldsNoOtherTimerBack) {
  Fires before, after;
  timers.Repeat(Recorder(before), 0, 0.25f, 0.0f);
  // The two failing timers stand between the two recorders, so the last recorder fires only if the
  // walk goes on after each failure.
  timers.Repeat([](const std::any&) { throw std::runtime_error("timer broke"); }, 2, 0.25f, 0.0f);
  timers.Repeat(TimeMgr::TimerHandler(), 1, 0.0f, 0.0f);  // no callback at all
  timers.Repeat(Recorder(after), 0, 0.25f, 0.0f);
  Pass(3);
  EXPECT_EQ(before, (Fires{1, 2, 3}));
  EXPECT_EQ(after, (Fires{1, 2, 3}));
  // Neither failing timer uses up its count: both are due again in every pass.
  EXPECT_EQ(rig.Texts(LogType::Exception),
            (std::vector<std::string>{"std::runtime_error: timer broke",
                                      "platform::engine::NullReferenceError: Object reference not set to an instance of an object.",
                                      "std::runtime_error: timer broke",
                                      "platform::engine::NullReferenceError: Object reference not set to an instance of an object.",
                                      "std::runtime_error: timer broke",
                                      "platform::engine::NullReferenceError: Object reference not set to an instance of an object."}));
}

TEST_F(TimeMgrTest, RemoveAllFromACallbackEndsThePassWithAnErrorAndKeepsWhatItRegisteredAfter) {
  Fires others, fresh;
  timers.DelayDo([&](const std::any&) {
    // Clearing the list while the pass is walking it ends the walk once this callback returns. The
    // timer registered next is added after the clearing, so it survives and fires in pass 2.
    timers.RemoveAll();
    timers.DelayDo(Recorder(fresh), 0.0f);
  }, 0.0f);
  timers.Repeat(Recorder(others), 0, 0.25f, 0.0f);
  Pass();
  // This timer was due in pass 1 too, but the walk ended before reaching it. The later check shows
  // that it was dropped, not merely postponed.
  EXPECT_TRUE(others.empty());
  EXPECT_EQ(rig.Texts(LogType::Exception),
            std::vector<std::string>{"platform::engine::InvalidOperationError: Collection was modified; enumeration operation may not execute."});
  Pass(3);
  EXPECT_EQ(fresh, Fires{2});
  EXPECT_TRUE(others.empty());
}

TEST_F(TimeMgrTest, AFailingLogSubscriberLeavesTheTimersWorking) {
  // The failing callback's report reaches a subscriber that fails in turn.
  rig.Engine().GetLog().Subscribe([](const std::string&, const std::string&, LogType type) {
    if (type == LogType::Exception) throw std::runtime_error("subscriber broke");
  });
  Fires fires;
  timers.DelayDo([](const std::any&) { throw std::runtime_error("timer broke"); }, 0.0f);
  timers.Repeat(Recorder(fires), 0, 0.25f, 0.0f);
  ::testing::internal::CaptureStderr();
  // Both failures stay inside the pass, and the second timer still fires in it.
  EXPECT_NO_THROW(Pass());
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(fires, Fires{1});
  // The manager must still take calls after the double failure, so passes 2 and 3 add no fire.
  timers.RemoveAll();
  Pass(2);
  EXPECT_EQ(fires, Fires{1});
}

}  // namespace
