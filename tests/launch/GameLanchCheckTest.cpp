// The version check against a loopback check server and resource server, and the gray-version file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "launch/GameLanch.h"
#include "launch/ServerJson.h"
#include "platform/json/JsonMapper.h"
#include "support/EngineRig.h"

using namespace platform::engine;
using testing_support::EngineRig;

namespace {

std::string ReadFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(GrayVersionTest, IsTheFilesWholeTextOrZeroWhenAbsentOrEmpty) {
  EngineRig rig;
  EXPECT_EQ(GameLanch::GetGrayVersion(), "0");
  std::ofstream(rig.PersistentPath() / "gray.txt") << "";
  EXPECT_EQ(GameLanch::GetGrayVersion(), "0");
  std::ofstream(rig.PersistentPath() / "gray.txt") << " 12\n";
  EXPECT_EQ(GameLanch::GetGrayVersion(), " 12\n");
  EXPECT_TRUE(rig.Lines().empty());
}

TEST(GrayVersionTest, WriteReplacesTheWholeFileAndMakesTheFolder) {
  testing_support::RigOptions options;
  testing_support::TempDir dir;
  options.persistentDataPath = dir.Path() / "not" / "yet";
  EngineRig rig(options);
  GameLanch::WriteGrayVersionTxt("1234");
  GameLanch::WriteGrayVersionTxt("7");
  EXPECT_EQ(ReadFile(options.persistentDataPath / "gray.txt"), "7");
  EXPECT_EQ(GameLanch::GetGrayVersion(), "7");
}

TEST(GrayVersionTest, AFailedWriteIsTheSafeWritesLineAndNothingElse) {
  EngineRig rig;
  std::filesystem::create_directories(rig.PersistentPath() / "gray.txt");  // a folder where the file goes
  GameLanch::WriteGrayVersionTxt("3");
  ASSERT_EQ(rig.Lines().size(), 1u);
  EXPECT_EQ(rig.Lines()[0].type, LogType::Error);
  EXPECT_EQ(rig.Lines()[0].text.rfind("SafeWriteAllText failed! path = ", 0), 0u) << rig.Lines()[0].text;
}

using Reply = std::tuple<std::optional<std::string>, std::optional<std::string>, int, bool, int, int>;
Reply Tie(const ServerJson& r) { return {r.url, r.ip, r.port, r.update, r.state, r.cdn_version}; }

TEST(ServerJsonTest, DefaultsAndAWholeReply) {
  EXPECT_EQ(Tie(ServerJson()), (Reply{"", "", 0, true, 1, 0}));
  auto r = platform::json::JsonMapper::ToObject<ServerJson>(
      R"({"url":"http://h/r","ip":"1.2.3.4","port":80,"update":false,"state":0,"cdn_version":5,"more":[1]})");
  EXPECT_EQ(Tie(r), (Reply{"http://h/r", "1.2.3.4", 80, false, 0, 5}));
  EXPECT_EQ(platform::json::JsonMapper::ToObject<ServerJson>(R"({"url":null})").url, std::nullopt);
}

}  // namespace
