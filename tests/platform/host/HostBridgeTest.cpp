// The host bridge: class lookup, static object fields and string calls, with and without a registered host.
#include <gtest/gtest.h>

#include "platform/host/HostBridge.h"

using namespace platform::host;

namespace {

class HostBridgeTest : public ::testing::Test {
 protected:
  // The host is reached through static calls, so it would stay registered after the test that set
  // it; dropping it here is what lets the no-host test hold in any order.
  void TearDown() override { Bridge::SetHost(nullptr); }
};

TEST_F(HostBridgeTest, WithoutAHostEveryLookupRaisesTheBridgeError) {
  EXPECT_THROW(Bridge::FindClass(kPlayerClass), HostError);
  EXPECT_THROW(Bridge::GetStaticObject(kPlayerClass, "currentActivity"), HostError);
}

TEST_F(HostBridgeTest, ARegisteredHostAnswersStaticFieldsAndStringCalls) {
  auto host = std::make_unique<LocalHost>();
  auto activity = std::make_shared<LocalObject>();
  activity->On("GetMyConfig", [](const std::vector<std::string>& args) { return args.at(0) + "/" + args.at(1); });
  // "none" is registered with a null value, which is not the same as never being set: reading it
  // gives nullptr, whereas the unregistered "missing" in the next test raises HostError.
  host->Class(kPlayerClass).SetStatic("currentActivity", activity).SetStatic("none", nullptr);
  Bridge::SetHost(std::move(host));

  HostObjectRef jo = Bridge::GetStaticObject(kPlayerClass, "currentActivity");
  ASSERT_EQ(jo, activity);
  // The handler joins its two arguments with a slash, so the result shows that both arrived and in
  // order; with fewer than two, args.at would throw.
  EXPECT_EQ(jo->CallString("GetMyConfig", {"sdk.xml", "appId"}), "sdk.xml/appId");
  EXPECT_EQ(Bridge::GetStaticObject(kPlayerClass, "none"), nullptr);
}

TEST_F(HostBridgeTest, UnknownClassFieldOrMethodIsTheBridgeError) {
  auto host = std::make_unique<LocalHost>();
  auto activity = std::make_shared<LocalObject>();
  host->Class(kPlayerClass).SetStatic("currentActivity", activity);
  Bridge::SetHost(std::move(host));

  EXPECT_THROW(Bridge::FindClass("no.such.Class"), HostError);
  EXPECT_THROW(Bridge::GetStaticObject(kPlayerClass, "missing"), HostError);
  EXPECT_THROW(activity->CallString("GetPfid", {}), HostError);
  // A call to a method with no handler raises before it is counted.
  EXPECT_EQ(activity->Calls(), 0);
}

}  // namespace
