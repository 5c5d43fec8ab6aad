// The engine's hooks, frame order, deferred destroy and null test, time and built-in resources.
#include <gtest/gtest.h>

#include <fstream>

#include "platform/engine/Engine.h"
#include "platform/engine/Errors.h"
#include "platform/engine/TextAsset.h"
#include "platform/tasks/Awaiters.h"
#include "platform/tasks/Task.h"
#include "support/EngineRig.h"

using namespace platform::engine;
using testing_support::EngineRig;

namespace {

// Where hooks and destructors write their events; set only between SetUp and TearDown. The rig, a
// member, is destroyed after TearDown, so an object that writes here from its destructor must be
// gone before the test body ends.
std::vector<std::string>* g_events = nullptr;

struct Recorder : Component {
  std::string tag;
  explicit Recorder(std::string t) : tag(std::move(t)) {}
  void OnCreate() { g_events->push_back(tag + ".create"); }
  void OnFirstFrame() { g_events->push_back(tag + ".first"); }
  void OnFrame() { g_events->push_back(tag + ".frame"); }
  void OnGuiPass() { g_events->push_back(tag + ".gui"); }
};

// Declares one hook only, privately.
class FrameOnly : public Component {
 public:
  int frames = 0;

 private:
  // Lets the engine's Hooks reach the private OnFrame, which would otherwise not be accessible
  // from there.
  friend struct platform::engine::Hooks;
  void OnFrame() { ++frames; }
};

struct Thrower : Component {
  void OnFrame() { throw std::runtime_error("frame failed"); }
};

class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override { g_events = &events; }
  void TearDown() override { g_events = nullptr; }
  // Declared before the rig so that it outlives it: services and end steps held by the engine
  // refer to this list.
  std::vector<std::string> events;
  EngineRig rig;
};

// The first-frame hook runs once, just before the first frame hook; the frame and interface hooks
// run in both frames.
TEST_F(EngineTest, HooksRunInOrderCreateBeforeAddReturnsThenFirstFrameFrameAndGui) {
  auto& go = rig.Engine().CreateGameObject("a");
  go.AddComponent<Recorder>("r");
  EXPECT_EQ(events, (std::vector<std::string>{"r.create"}));
  rig.Step(2);
  EXPECT_EQ(events, (std::vector<std::string>{"r.create", "r.first", "r.frame", "r.gui", "r.frame", "r.gui"}));
}

TEST_F(EngineTest, AComponentAddedDuringAFrameStartsInTheNextFrame) {
  struct Adder : Component {
    bool added = false;
    void OnFrame() {
      // Adds only once, or the second step would put another "late.create" into the list.
      if (!added) {
        added = true;
        GetGameObject().AddComponent<Recorder>("late");
      }
    }
  };
  rig.Engine().CreateGameObject().AddComponent<Adder>();
  rig.Step(1);
  EXPECT_EQ(events, (std::vector<std::string>{"late.create"}));  // no interface pass before its first frame
  events.clear();
  rig.Step(1);
  EXPECT_EQ(events, (std::vector<std::string>{"late.first", "late.frame", "late.gui"}));
}

TEST_F(EngineTest, OnlyDeclaredHooksAreCalled) {
  auto& c = rig.Engine().CreateGameObject().AddComponent<FrameOnly>();
  rig.Step(3);
  EXPECT_EQ(c.frames, 3);
}

TEST_F(EngineTest, DestroyIsDeferredToTheEndOfTheFrameAndThenReferencesAreNull) {
  auto& go = rig.Engine().CreateGameObject("doomed");
  auto& r = go.AddComponent<Recorder>("r");
  Ref<GameObject> goRef(go);
  Ref<Recorder> compRef(r);
  rig.Engine().Destroy(go);
  EXPECT_TRUE(goRef);  // still there until the frame ends
  EXPECT_TRUE(compRef);
  // A search already skips an object marked for destruction, though references to it still hold.
  EXPECT_EQ(rig.Engine().FindObjectOfType<Recorder>(), nullptr);
  // After this step go and r must not be used; only the Refs can still be asked.
  rig.Step(1);
  EXPECT_TRUE(goRef == nullptr);
  EXPECT_TRUE(compRef == nullptr);
  // The component gets no frame hook in the step that removes it.
  EXPECT_EQ(std::count(events.begin(), events.end(), "r.frame"), 0);
}

TEST_F(EngineTest, FindObjectOfTypeFindsALiveComponentOfTheType) {
  EXPECT_EQ(rig.Engine().FindObjectOfType<FrameOnly>(), nullptr);
  auto& c = rig.Engine().CreateGameObject().AddComponent<FrameOnly>();
  EXPECT_EQ(rig.Engine().FindObjectOfType<FrameOnly>(), &c);
  // A search by base class finds derived components too.
  EXPECT_EQ(rig.Engine().FindObjectOfType<Component>(), &c);
}

TEST_F(EngineTest, AFailingHookIsLoggedAsAnExceptionAndTheFrameGoesOn) {
  rig.Engine().CreateGameObject().AddComponent<Thrower>();
  auto& after = rig.Engine().CreateGameObject().AddComponent<FrameOnly>();
  rig.Step(2);
  EXPECT_EQ(after.frames, 2);
  auto exceptions = rig.Texts(LogType::Exception);
  // One line for each of the two frames: a component that threw is called again in the next frame.
  ASSERT_EQ(exceptions.size(), 2u);
  EXPECT_NE(exceptions[0].find("frame failed"), std::string::npos);
}

TEST_F(EngineTest, ScaledTimeFollowsTheTimeScaleAndRealTimeDoesNot) {
  auto& t = rig.Engine().GetTime();
  rig.Step(1, 0.5);
  EXPECT_FLOAT_EQ(t.DeltaTime(), 0.5f);
  t.SetTimeScale(0.5f);
  rig.Step(1, 0.5);
  EXPECT_FLOAT_EQ(t.DeltaTime(), 0.25f);
  EXPECT_FLOAT_EQ(t.UnscaledDeltaTime(), 0.5f);
  t.SetTimeScale(0);
  rig.Step(1, 0.5);
  // Three frames of 0.5 s at scales 1, 0.5 and 0 add up to 0.5 + 0.25 + 0 = 0.75 scaled seconds,
  // against 1.5 real ones.
  EXPECT_DOUBLE_EQ(t.ScaledTime(), 0.75);
  EXPECT_DOUBLE_EQ(t.RealtimeSinceStartup(), 1.5);
  EXPECT_EQ(t.FrameCount(), 3);
}

TEST_F(EngineTest, ServicesRunInTheirPhaseBetweenRoutinesAndTheGuiPass) {
  rig.Engine().CreateGameObject().AddComponent<Recorder>("r");
  // Added before the network service but expected after it: the phase decides the order, not the
  // order of adding.
  rig.Engine().AddService(FramePhase::Assets, [&] { events.push_back("assets"); });
  rig.Engine().AddService(FramePhase::Network, [&] { events.push_back("network"); });
  events.clear();
  rig.Step(1);
  EXPECT_EQ(events, (std::vector<std::string>{"r.first", "r.frame", "network", "assets", "r.gui"}));
}

TEST_F(EngineTest, AServiceRemovedDuringItsPhaseDoesNotRunAgain) {
  std::uint64_t second = 0;
  int secondRuns = 0;
  // Captures the id by reference, because the second service is added only afterwards; by the time
  // the frame runs, the id is filled in. The second frame asks to remove the same id again, which
  // must do no harm.
  rig.Engine().AddService(FramePhase::Assets, [&] { rig.Engine().RemoveService(second); });
  second = rig.Engine().AddService(FramePhase::Assets, [&] { ++secondRuns; });
  rig.Step(2);
  EXPECT_EQ(secondRuns, 0);
}

struct EndsWithItsObject : Component {
  ~EndsWithItsObject() { g_events->push_back("component"); }
};

// End steps run last added first, and the removed one not at all. The step that runs first throws,
// so the test also shows that the remaining step still gets its turn.
TEST_F(EngineTest, TheEndDestroysObjectsThenTasksThenRunsItsEndStepsWhileTheServicesStand) {
  rig.Engine().CreateGameObject().AddComponent<EndsWithItsObject>();
  struct Witness {
    ~Witness() { g_events->push_back("task"); }
  };
  auto waits = []() -> platform::tasks::Task<void> {
    // Lives in the coroutine's frame, so its destructor runs when the engine destroys the task
    // still waiting in the delay.
    Witness w;
    co_await platform::tasks::Delay{1000};
  };
  platform::tasks::Forget(waits());
  // Kept to compare addresses inside the end step, while that engine still stands.
  Engine* ending = &rig.Engine();
  rig.Engine().AddEndStep([&] { events.push_back("first step"); });
  auto removed = rig.Engine().AddEndStep([&] { events.push_back("removed step"); });
  rig.Engine().AddEndStep([&] {
    events.push_back(Engine::TryCurrent() == ending ? "last step, current" : "last step, not current");
    Engine::Current().GetLog().Error("logged as the engine ends");
    throw std::runtime_error("a failing step");
  });
  rig.Engine().RemoveEndStep(removed);
  rig.Step(1);
  // Drops what was recorded so far, leaving only the events of the end itself.
  events.clear();

  // Ends the engine within the test body, while g_events is still set. The rig keeps the collected
  // log lines across the restart, so they can be checked below.
  rig.Restart();
  EXPECT_EQ(events, (std::vector<std::string>{"component", "task", "last step, current", "first step"}));
  EXPECT_TRUE(rig.HasLine("logged as the engine ends"));
  EXPECT_EQ(rig.Count(LogType::Exception), 1u) << "the failing step is logged and the end goes on";
}

// Does not use the fixture, whose rig would already provide an engine.
TEST(EngineEndTest, WithoutAnEngineCurrentRaisesAnError) {
  EXPECT_THROW(Engine::Current(), InvalidOperationError);
  {
    EngineRig rig;
    EXPECT_EQ(&Engine::Current(), &rig.Engine());
  }
  EXPECT_THROW(Engine::Current(), InvalidOperationError);
}

TEST_F(EngineTest, BuiltinTextAssetsLoadByPathWithoutExtension) {
  std::filesystem::create_directories(rig.BuiltinPath() / "Sub");
  std::ofstream(rig.BuiltinPath() / "gameVersion.txt") << "1.2.3\n";
  std::ofstream(rig.BuiltinPath() / "Sub" / "data.bytes", std::ios::binary) << std::string("\x01\x02", 2);
  auto text = rig.Engine().Builtin().Load<TextAsset>("gameVersion");
  ASSERT_TRUE(text);
  EXPECT_EQ(text->Text(), "1.2.3\n");
  auto bytes = rig.Engine().Builtin().Load<TextAsset>("Sub/data");
  ASSERT_TRUE(bytes);
  EXPECT_EQ(bytes->Bytes(), (std::vector<std::uint8_t>{1, 2}));
  // The same object comes back even when no type is asked for.
  EXPECT_EQ(rig.Engine().Builtin().Load("Sub/data").Get(), bytes.Get());  // cached
  EXPECT_FALSE(rig.Engine().Builtin().Load("missing"));
  EXPECT_FALSE(rig.Engine().Builtin().Load("../outside"));
}

TEST_F(EngineTest, LogLinesCarryTheirTypeAndReachSubscribers) {
  auto& log = rig.Engine().GetLog();
  log.Plain("p");
  log.Warning("w");
  log.Error("e");
  log.Assert("a");
  log.Exception(std::runtime_error("x"));
  ASSERT_EQ(rig.Lines().size(), 5u);
  EXPECT_EQ(rig.Lines()[0].type, LogType::Log);
  EXPECT_EQ(rig.Lines()[1].type, LogType::Warning);
  EXPECT_EQ(rig.Lines()[2].type, LogType::Error);
  EXPECT_EQ(rig.Lines()[3].type, LogType::Assert);
  EXPECT_EQ(rig.Lines()[4].type, LogType::Exception);
  // The exception's type name is put before its message.
  EXPECT_EQ(rig.Lines()[4].text, "std::runtime_error: x");
}

TEST_F(EngineTest, LinesFromOtherThreadsReachSubscribersOnTheMainThreadNextFrame) {
  // Joined before the check, so the line has surely been written and is only waiting for the next
  // frame.
  std::thread([&] { rig.Engine().GetLog().Error("from worker"); }).join();
  EXPECT_FALSE(rig.HasLine("from worker"));
  rig.Step(1);
  EXPECT_TRUE(rig.HasLine("from worker"));
}

// The failing subscriber is added first and throws on every line. The second one must still get
// all three, including the worker's, which arrives with the step.
TEST_F(EngineTest, AFailingSubscriberStopsNeitherTheLineNorTheOtherSubscribers) {
  auto& log = rig.Engine().GetLog();
  std::ostringstream out;
  log.SetStream(&out);
  log.Subscribe([](const std::string&, const std::string&, LogType) { throw std::runtime_error("subscriber broke"); });
  std::vector<std::string> after;
  log.Subscribe([&](const std::string& text, const std::string&, LogType) { after.push_back(text); });
  ::testing::internal::CaptureStderr();
  EXPECT_NO_THROW(log.Error("one"));
  EXPECT_NO_THROW(log.Plain("two"));
  std::thread([&] { log.Error("three"); }).join();
  EXPECT_NO_THROW(rig.Step(1));
  const std::string reported = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(after, (std::vector<std::string>{"one", "two", "three"}));
  EXPECT_EQ(out.str(), "[Error] one\n[Log] two\n[Error] three\n");
  EXPECT_NE(reported.find("std::runtime_error: subscriber broke"), std::string::npos) << reported;
  // First and last occurrence coincide, so three failures give a single report.
  EXPECT_EQ(reported.find("subscriber broke"), reported.rfind("subscriber broke")) << "reported once: " << reported;
}

TEST_F(EngineTest, LogStreamHasTheLevelFirstAndAStackTraceOnTheLinesBelow) {
  std::ostringstream out;
  Log log(&out);
  log.Error("broken");
  log.Plain("fine");
  // The trace is passed without a final line break; the log adds one.
  log.Write(LogType::Exception, "ScriptError: GameApp.OnFrame: game.lua:3: boom",
            "stack traceback:\n\t[C]: in function 'error'\n\tgame.lua:3: in function <game.lua:2>");
  EXPECT_EQ(out.str(),
            "[Error] broken\n[Log] fine\n[Exception] ScriptError: GameApp.OnFrame: game.lua:3: boom\n"
            "stack traceback:\n\t[C]: in function 'error'\n\tgame.lua:3: in function <game.lua:2>\n");
}

TEST_F(EngineTest, OpenUrlPassesTheAddressToTheOpenerUnchanged) {
  std::string opened;
  // Replaces the opener, so the address is only recorded. Its space and shell characters must
  // arrive as they are, neither escaped nor interpreted.
  rig.Engine().App().SetUrlOpener([&](const std::string& url) { opened = url; });
  rig.Engine().App().OpenURL("https://example.invalid/a b;$(rm -rf x)");
  EXPECT_EQ(opened, "https://example.invalid/a b;$(rm -rf x)");
}

}  // namespace
