// Task and routine semantics, stepped frame by frame.
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/tasks/Awaiters.h"
#include "platform/tasks/Task.h"
#include "support/EngineRig.h"

using namespace platform::engine;
using namespace platform::tasks;
using testing_support::EngineRig;

namespace {

// A hand-completed event: done flag plus completion subscribers.
struct Event {
  // Some routine tests set this directly instead of calling Complete; that notifies no subscriber,
  // so just a waiter that polls IsDone will notice.
  bool done = false;
  std::vector<std::function<void()>> subscribers;
  bool IsDone() const { return done; }
  void OnCompleted(std::function<void()> f) {
    // Subscribing after completion calls back at once; otherwise that waiter would never be
    // resumed.
    if (done) f();
    else subscribers.push_back(std::move(f));
  }
  void Complete() {
    done = true;
    // done is set before any callback runs, so a resumed waiter sees a finished event. The list is
    // moved to a local because a callback may resume the coroutine that holds the last reference
    // to this event; the loop must not depend on a member that can be destroyed under it.
    auto subs = std::move(subscribers);
    for (auto& s : subs) s();
  }
};

Task<int> Immediate(std::vector<std::string>& trace) {
  trace.push_back("ran");
  co_return 7;
}

// The coroutine frame stores these parameters as references, so the event and the trace must
// outlive the suspended task.
Task<int> WaitFor(Event& e, std::vector<std::string>& trace) {
  trace.push_back("before");
  co_await Until(e);
  trace.push_back("after");
  co_return 42;
}

Task<void> Fails(Event& e) {
  co_await Until(e);
  throw std::runtime_error("task broke");
}

TEST(TasksTest, ATaskStartsAtOnceAndAFinishedTaskIsAwaitedWithoutSuspending) {
  EngineRig rig;
  std::vector<std::string> trace;
  auto t = Immediate(trace);
  EXPECT_EQ(trace, (std::vector<std::string>{"ran"}));
  ASSERT_TRUE(t.IsDone());
  auto body = [&]() -> Task<int> { co_return (co_await t) + 1; };  // the closure outlives the task
  auto outer = body();
  // Awaiting the finished t does not suspend, so the body runs to its end within the call: 7 + 1 =
  // 8, with no frame stepped.
  ASSERT_TRUE(outer.IsDone());
  EXPECT_EQ(outer.Result(), 8);
}

TEST(TasksTest, AContinuationRunsWhenTheAwaitedCompletionArrives) {
  EngineRig rig;
  Event e;
  std::vector<std::string> trace;
  auto t = WaitFor(e, trace);
  EXPECT_EQ(trace, (std::vector<std::string>{"before"}));
  rig.Step(3);
  EXPECT_FALSE(t.IsDone());
  e.Complete();
  // The continuation runs inside Complete itself, so no frame has to pass before the task is done.
  EXPECT_TRUE(t.IsDone());
  EXPECT_EQ(t.Result(), 42);
}

TEST(TasksTest, AnAwaitedSharedOperationStaysAliveUntilItCompletes) {
  EngineRig rig;
  auto op = std::make_shared<Event>();
  std::weak_ptr<Event> watch = op;
  auto body = [](std::shared_ptr<Event> e) -> Task<int> {
    // The pointer is moved into the awaiter, so once the test resets op the suspended await is
    // what keeps the event alive.
    co_await Until(std::move(e));
    co_return 1;
  };
  auto t = body(op);
  // Usable after op.reset() just because the suspended task still owns the event.
  Event* raw = op.get();
  op.reset();
  EXPECT_FALSE(watch.expired());
  raw->Complete();
  ASSERT_TRUE(t.IsDone());
  EXPECT_EQ(t.Result(), 1);
  // The reference is dropped as the await ends, even though the task object t still exists.
  EXPECT_TRUE(watch.expired());
}

TEST(TasksTest, AFailureReachesTheAwaitingCaller) {
  EngineRig rig;
  Event e;
  std::string caught;
  auto body = [&]() -> Task<void> {
    try {
      // The inner task keeps its exception and rethrows it at this await, where an ordinary catch
      // handles it. Since somebody awaited it, nothing goes to the log.
      co_await Fails(e);
    } catch (const std::runtime_error& err) {
      caught = err.what();
    }
  };
  auto outer = body();
  e.Complete();
  EXPECT_TRUE(outer.IsDone());
  EXPECT_EQ(caught, "task broke");
  EXPECT_EQ(rig.Count(LogType::Exception), 0u);
}

TEST(TasksTest, AFailureNobodyAwaitsIsLoggedAsAnException) {
  EngineRig rig;
  Event e;
  Forget(Fails(e));
  // The task is still suspended at its await, so there is no failure to log until the event
  // completes.
  EXPECT_EQ(rig.Count(LogType::Exception), 0u);
  e.Complete();
  ASSERT_EQ(rig.Count(LogType::Exception), 1u);
  EXPECT_NE(rig.Texts(LogType::Exception)[0].find("task broke"), std::string::npos);
}

TEST(TasksTest, ADelayCountsScaledTimeAndATimeScaleOfZeroHoldsIt) {
  EngineRig rig;
  bool done = false;
  auto body = [&]() -> Task<void> {
    co_await Delay{1.0};
    done = true;
  };
  Forget(body());
  // The delay of 1.0 gets 0.5 here. The ten frames at scale zero add nothing, though 5 seconds of
  // unscaled time pass, and the last 0.5 at scale one completes it.
  rig.Step(1, 0.5);
  EXPECT_FALSE(done);
  rig.Engine().GetTime().SetTimeScale(0);
  rig.Step(10, 0.5);
  EXPECT_FALSE(done);
  rig.Engine().GetTime().SetTimeScale(1);
  rig.Step(1, 0.5);
  EXPECT_TRUE(done);
}

TEST(TasksTest, NextFrameResumesInTheFollowingFrame) {
  EngineRig rig;
  int step = 0;
  auto body = [&]() -> Task<void> {
    step = 1;
    co_await NextFrame{};
    step = 2;
    co_await NextFrame{};
    step = 3;
  };
  Forget(body());
  EXPECT_EQ(step, 1);
  rig.Step(1);
  EXPECT_EQ(step, 2);
  rig.Step(1);
  EXPECT_EQ(step, 3);
}

// An empty component, there just to own the routines under test.
struct Host : Component {};

// Yielding nullptr waits for the next frame; yielding an operation waits until its IsDone is true.
Routine Steps(std::vector<std::string>& trace, Event& op) {
  trace.push_back("step1");
  co_yield nullptr;
  trace.push_back("step2");
  co_yield &op;
  trace.push_back("step3");
}

TEST(TasksTest, ARoutineRunsItsFirstStepAtOnceAndWaitsForAYieldedOperation) {
  EngineRig rig;
  auto& host = rig.Engine().CreateGameObject().AddComponent<Host>();
  std::vector<std::string> trace;
  Event op;
  host.StartRoutine(Steps(trace, op));
  EXPECT_EQ(trace, (std::vector<std::string>{"step1"}));
  rig.Step(1);
  EXPECT_EQ(trace, (std::vector<std::string>{"step1", "step2"}));
  rig.Step(5);
  EXPECT_EQ(trace.size(), 2u);
  // Set without notifying anyone: the routine moves on in the next step because the operation is
  // polled.
  op.done = true;
  rig.Step(1);
  EXPECT_EQ(trace, (std::vector<std::string>{"step1", "step2", "step3"}));
  EXPECT_EQ(rig.Engine().Tasks().RoutineCount(), 0u);
}

TEST(TasksTest, ARoutineStopsWhenItsComponentsObjectIsDestroyed) {
  EngineRig rig;
  auto& go = rig.Engine().CreateGameObject();
  auto& host = go.AddComponent<Host>();
  int steps = 0;
  // The counter is a parameter, not a capture, because this closure is a temporary that is gone
  // after the statement while the coroutine frame lives on. A reference parameter is kept in the
  // frame; a capture would be read through the dead closure.
  host.StartRoutine([](int& n) -> Routine {
    for (;;) {
      ++n;
      co_yield nullptr;
    }
  }(steps));
  rig.Step(2);
  // One pass at the start plus one for each of the two frames.
  EXPECT_EQ(steps, 3);
  rig.Engine().Destroy(go);
  rig.Step(3);
  EXPECT_EQ(steps, 3);
  EXPECT_EQ(rig.Engine().Tasks().RoutineCount(), 0u);
}

TEST(TasksTest, AnExceptionInARoutineStepEndsItAndIsLogged) {
  EngineRig rig;
  auto& host = rig.Engine().CreateGameObject().AddComponent<Host>();
  int steps = 0;
  host.StartRoutine([](int& n) -> Routine {
    ++n;
    co_yield nullptr;
    throw std::runtime_error("routine broke");
    ++n;
  }(steps));
  rig.Step(3);
  EXPECT_EQ(steps, 1);
  ASSERT_EQ(rig.Count(LogType::Exception), 1u);
  EXPECT_NE(rig.Texts(LogType::Exception)[0].find("routine broke"), std::string::npos);
}

TEST(TasksTest, ARoutineCanBeAwaitedAsATaskAndPassesItsFailureOn) {
  EngineRig rig;
  Event op;
  std::vector<std::string> trace;
  auto t = RunRoutine(Steps(trace, op));
  rig.Step(1);
  op.done = true;
  // Setting the flag does not resume anything by itself; the task finishes in the following step.
  EXPECT_FALSE(t.IsDone());
  rig.Step(1);
  ASSERT_TRUE(t.IsDone());
  EXPECT_NO_THROW(t.Result());

  auto failing = RunRoutine([]() -> Routine {
    co_yield nullptr;
    throw std::logic_error("bad step");
  }());
  rig.Step(1);
  ASSERT_TRUE(failing.IsDone());
  // The exception comes back with its own type, and it is not logged, because the task is held
  // here and not forgotten.
  EXPECT_THROW(failing.Result(), std::logic_error);
  EXPECT_EQ(rig.Count(LogType::Exception), 0u);
}

// Operations finish in the asset phase, after the routines' pass: a routine awaited as a task goes on in
// that frame, one on a component in the next; a step that yields nullptr waits for the next frame either way.
TEST(TasksTest, ARoutineAwaitedAsATaskGoesOnInTheFrameItsOperationFinished) {
  EngineRig rig;
  Event op;
  const auto frame = [&] { return rig.Engine().Tasks().Frame(); };
  // Completes the operation in the asset phase of frame 3. The awaited routine records 3 and,
  // after its nullptr, 4; the component's routine missed that phase and records 4 and 5.
  rig.Engine().AddService(FramePhase::Assets, [&] {
    if (frame() == 3 && !op.done) op.Complete();
  });
  // The routines use frame and op through this closure's captures, so the closure is named and
  // must outlive both of them.
  auto waits = [&](std::vector<std::int64_t>& at) -> Routine {
    co_yield &op;
    at.push_back(frame());
    co_yield nullptr;
    at.push_back(frame());
  };
  std::vector<std::int64_t> awaitedAt, componentAt;
  auto awaited = RunRoutine(waits(awaitedAt));
  rig.Engine().CreateGameObject().AddComponent<Host>().StartRoutine(waits(componentAt));
  while (frame() < 6) rig.Step(1);
  EXPECT_EQ(awaitedAt, (std::vector<std::int64_t>{3, 4}));
  EXPECT_EQ(componentAt, (std::vector<std::int64_t>{4, 5}));
  EXPECT_TRUE(awaited.IsDone());
}

// Records, as its frame is destroyed, whether an engine still stood.
struct EndWitness {
  std::vector<std::string>& ends;
  std::string name;
  // Runs when the coroutine frame holding this local is destroyed, whether it finished or was
  // still suspended, so the recorded text tells in which order frame and engine went.
  ~EndWitness() { ends.push_back(name + (Engine::TryCurrent() ? " with the engine" : " without an engine")); }
};

TEST(TasksTest, TasksAndRoutinesStillSuspendedAreDestroyedAsTheEngineEndsWhileItStands) {
  EngineRig rig;
  std::vector<std::string> ends;
  Event never;
  // The start-up road's shape: a forgotten task awaiting a routine, and one awaiting an inner task.
  auto endless = [](std::vector<std::string>& ends) -> Routine {
    EndWitness w{ends, "routine"};
    for (;;) co_yield nullptr;
  };
  auto road = [&]() -> Task<void> {
    EndWitness w{ends, "road"};
    co_await RunRoutine(endless(ends));
  };
  auto inner = [&]() -> Task<int> {
    EndWitness w{ends, "inner"};
    co_await Until(never);
    co_return 1;
  };
  auto outer = [&]() -> Task<void> {
    EndWitness w{ends, "outer"};
    // The inner task is not created until the delay has passed, so stepping the frames below is
    // what puts its witness in place before the restart.
    co_await Delay{0.1};
    co_await inner();
  };
  Forget(road());
  Forget(outer());
  auto finishes = [&]() -> Task<void> { co_await NextFrame{}; };
  Forget(finishes());
  // The three forgotten tasks are counted: road, outer and finishes. The routine that road awaits
  // belongs to its awaiter and adds nothing.
  EXPECT_EQ(rig.Engine().Tasks().HeldCount(), 3u);
  rig.Step(10);
  EXPECT_EQ(rig.Engine().Tasks().HeldCount(), 2u) << "a forgotten task that ends frees itself";
  EXPECT_TRUE(ends.empty());

  rig.Restart();
  // Sorted because the order in which the frames are destroyed is not part of what is tested.
  std::sort(ends.begin(), ends.end());
  EXPECT_EQ(ends, (std::vector<std::string>{"inner with the engine", "outer with the engine", "road with the engine",
                                            "routine with the engine"}));
  EXPECT_EQ(rig.Count(LogType::Exception), 0u) << "a destroyed task is not a failure";
  rig.Step(2);
  EXPECT_EQ(ends.size(), 4u) << "nothing of theirs is resumed in the next engine";
}

TEST(TasksTest, AnOperationOrATaskThatEndsAfterTheEngineResumesNoFrameTheEndDestroyed) {
  EngineRig rig;
  std::vector<std::string> trace;
  Event outlives;
  Task<int> kept = WaitFor(outlives, trace);  // owned here, not by the scheduler
  auto awaitsKept = [&]() -> Task<void> {
    co_await kept;
    trace.push_back("the task's awaiter resumed");
  };
  auto awaitsEvent = [&]() -> Task<void> {
    co_await Until(outlives);
    trace.push_back("the operation's awaiter resumed");
  };
  Forget(awaitsKept());
  Forget(awaitsEvent());
  // Destroys the two forgotten frames while their subscriptions to outlives and kept still exist.
  // Completing the event afterwards must not resume them; kept is owned by the test, so it alone
  // goes on to "after" and 42.
  rig.Restart();

  outlives.Complete();
  EXPECT_EQ(trace, (std::vector<std::string>{"before", "after"}));
  ASSERT_TRUE(kept.IsDone());
  EXPECT_EQ(kept.Result(), 42);
}

TEST(TasksTest, WorkPostedFromAnotherThreadRunsOnTheMainThreadInTheFrame) {
  EngineRig rig;
  std::thread::id ranOn;
  // The join guarantees that the work is queued before the check below; a default thread id there
  // means that it has not run yet.
  std::thread([&] { rig.Engine().Tasks().Post([&] { ranOn = std::this_thread::get_id(); }); }).join();
  EXPECT_EQ(ranOn, std::thread::id());
  rig.Step(1);
  EXPECT_EQ(ranOn, std::this_thread::get_id());
}

}  // namespace
