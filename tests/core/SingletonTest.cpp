// The two singleton bases: the locked plain singleton and the component singleton.
#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <thread>

#include "core/BehaviourSingleton.h"
#include "core/Singleton.h"
#include "support/EngineRig.h"

using namespace platform::engine;
using testing_support::EngineRig;

namespace {

std::atomic<int> g_constructed{0};
struct Counted : Singleton<Counted> {
  Counted() {
    ++g_constructed;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));  // widen the race window
  }
};

int g_failuresLeft = 1;
struct Flaky : Singleton<Flaky> {
  int made = 0;
  Flaky() {
    if (g_failuresLeft-- > 0) throw std::runtime_error("not yet");
  }
};

// Each test starts with no instance and fresh counts, and leaves none behind.
class SingletonTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_constructed = 0;
    g_failuresLeft = 1;
  }
  void TearDown() override {
    Singleton<Counted>::ResetForTests();
    Singleton<Flaky>::ResetForTests();
  }
};

TEST_F(SingletonTest, ConcurrentFirstReadsConstructExactlyOnce) {
  constexpr int kThreads = 8;
  std::barrier start(kThreads);
  std::vector<Counted*> seen(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      start.arrive_and_wait();
      seen[i] = &Counted::Instance();
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(g_constructed.load(), 1);
  for (auto* p : seen) EXPECT_EQ(p, seen[0]);
  EXPECT_EQ(&Counted::Instance(), seen[0]);
}

TEST_F(SingletonTest, AFailingConstructorLeavesItUnsetAndTheNextReadRetries) {
  EXPECT_THROW(Flaky::Instance(), std::runtime_error);
  Flaky& f = Flaky::Instance();
  EXPECT_EQ(&Flaky::Instance(), &f);
}

int g_setups = 0;
struct Manager : BehaviourSingleton<Manager> {
  void OnCreate() override {
    BehaviourSingleton<Manager>::OnCreate();
    ++g_setups;  // runs for a duplicate too
  }
};
struct Other : Component {};

class BehaviourSingletonTest : public ::testing::Test {
 protected:
  void SetUp() override { g_setups = 0; }
};

TEST_F(BehaviourSingletonTest, InstanceCreatesOnePersistentObjectNamedAfterTheType) {
  EngineRig rig;
  Manager& m = Manager::Instance();
  auto& go = m.GetGameObject();
  EXPECT_EQ(go.Name(), "Manager");
  EXPECT_EQ(go.GetHideFlags(), 52u);
  EXPECT_TRUE(go.SurvivesSceneLoads());
  EXPECT_EQ(&Manager::Instance(), &m);
  EXPECT_EQ(rig.Engine().Objects().size(), 1u);
  EXPECT_EQ(g_setups, 1);
}

TEST_F(BehaviourSingletonTest, InstanceReturnsAnExistingComponentAndCreatesNothing) {
  EngineRig rig;
  auto& go = rig.Engine().CreateGameObject("Launcher");
  Manager& m = go.AddComponent<Manager>();
  EXPECT_EQ(&Manager::Instance(), &m);
  EXPECT_EQ(rig.Engine().Objects().size(), 1u);
  EXPECT_EQ(go.Name(), "Launcher");
}

TEST_F(BehaviourSingletonTest, ADuplicateHasItsWholeObjectDestroyedAndTheFirstStays) {
  EngineRig rig;
  Manager& first = rig.Engine().CreateGameObject("first").AddComponent<Manager>();
  auto& second = rig.Engine().CreateGameObject("second");
  Ref<Other> bystander(second.AddComponent<Other>());
  Ref<Manager> dup(second.AddComponent<Manager>());
  EXPECT_TRUE(second.SurvivesSceneLoads());
  EXPECT_EQ(g_setups, 2);  // the override's set-up ran for the duplicate as well
  rig.Step(1);
  EXPECT_TRUE(dup == nullptr);
  EXPECT_TRUE(bystander == nullptr);
  EXPECT_EQ(&Manager::Instance(), &first);
}

TEST_F(BehaviourSingletonTest, AfterTheRegisteredObjectIsDestroyedInstanceMakesANewOne) {
  EngineRig rig;
  Manager& m = Manager::Instance();
  rig.Engine().Destroy(m.GetGameObject());
  rig.Step(1);
  Manager& again = Manager::Instance();
  EXPECT_EQ(again.GetGameObject().Name(), "Manager");
  EXPECT_EQ(rig.Engine().Objects().size(), 1u);
}

}  // namespace
