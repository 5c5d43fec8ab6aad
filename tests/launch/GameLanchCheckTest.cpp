// The version check against a loopback check server and resource server, and the gray-version file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/AOTConst.h"
#include "launch/GameLanch.h"
#include "launch/ReskoHotUpdate.h"
#include "launch/ServerJson.h"
#include "launch/UIUpdate.h"
#include "platform/engine/Errors.h"
#include "platform/host/HostBridge.h"
#include "platform/json/JsonMapper.h"
#include "platform/ui/TextField.h"
#include "platform/ui/UIPackage.h"
#include "support/EngineRig.h"
#include "support/LoopbackServer.h"

using namespace platform::engine;
using testing_support::EngineRig;
using testing_support::LoopbackServer;
using testing_support::Reply;

// Runs the launcher's version check by itself, in a test build whose check server is a loopback server, with
// a second loopback server as the resource server and a host that gives the channel identifier.
class GameLanchCheckTest : public ::testing::Test {
 protected:
  GameLanchCheckTest() {
    platform::ui::UIPackage::AddPackage("UIUpdate/UIUpdate");
    AOTConst::testApk = true;
    AOTConst::testCheckServer = check.Url();
    activity->On("GetChid", [this](const std::vector<std::string>&) { return chid; });
    auto host = std::make_unique<platform::host::LocalHost>();
    host->Class(platform::host::kPlayerClass).SetStatic("currentActivity", activity);
    platform::host::Bridge::SetHost(std::move(host));
  }
  ~GameLanchCheckTest() override { platform::host::Bridge::SetHost(nullptr); }

  // The check server answers every check with `json`.
  void Answer(const std::string& json) { check.On("POST", "/check_version", Reply{200, json, "application/json"}); }
  // A reply that names the resource server's folder "/cdn" and adds `more` (JSON members, comma first).
  void AnswerWithUrl(const std::string& more = "") { Answer(R"({"url":")" + ResourceUrl() + '"' + more + '}'); }
  std::string ResourceUrl() const { return resources.Url() + "/cdn"; }
  void VersionFile(Reply reply) { resources.On("GET", "/cdn/version.txt", std::move(reply)); }

  // Starts the check; it runs in the frames the test steps.
  void Start() { task = lanch.SendPostRequest(); }
  // Steps frames until `done` holds (real I/O on loopback; generously bounded).
  void StepUntil(const std::function<bool()>& done) { ASSERT_TRUE(rig.StepUntil(done, 30)); }
  // Runs the check to its end.
  void RunCheck() {
    Start();
    StepUntil([&] { return task.IsDone(); });
    task.Result();
  }
  std::size_t Count(const std::string& text) const {
    std::size_t n = 0;
    for (const auto& l : rig.Lines()) n += l.text == text;
    return n;
  }
  // The update window's message, when its tip is open; empty otherwise.
  std::string TipText() {
    auto* pane = UIUpdate::Instance().ContentPane();
    auto* content = pane->GetChild("content")->As<platform::ui::TextField>();
    return pane->GetChild("updateTip")->Visible() ? content->Text() : "";
  }

  // Before the rig, so that they stop after it: the engine's HTTP connections close first and the servers
  // need not wait out their keep-alive.
  LoopbackServer check;
  LoopbackServer resources;
  // The sample content's built-in resources: the update window's interface package.
  EngineRig rig{{.builtinResources = std::filesystem::path(LAUNCHER_SOURCE_DIR) / "content" / "builtin"}};
  std::shared_ptr<platform::host::LocalObject> activity = std::make_shared<platform::host::LocalObject>();
  std::string chid = "9";
  GameLanch lanch;
  platform::tasks::Task<void> task;
  const std::string defaultRoot = ReskoHotUpdate::hostServerIP;
};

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

using ReplyFields = std::tuple<std::optional<std::string>, std::optional<std::string>, int, bool, int, int>;
ReplyFields Tie(const ServerJson& r) { return {r.url, r.ip, r.port, r.update, r.state, r.cdn_version}; }

TEST(ServerJsonTest, DefaultsAndAWholeReply) {
  EXPECT_EQ(Tie(ServerJson()), (ReplyFields{"", "", 0, true, 1, 0}));
  auto r = platform::json::JsonMapper::ToObject<ServerJson>(
      R"({"url":"http://h/r","ip":"1.2.3.4","port":80,"update":false,"state":0,"cdn_version":5,"more":[1]})");
  EXPECT_EQ(Tie(r), (ReplyFields{"http://h/r", "1.2.3.4", 80, false, 0, 5}));
  EXPECT_EQ(platform::json::JsonMapper::ToObject<ServerJson>(R"({"url":null})").url, std::nullopt);
}

TEST_F(GameLanchCheckTest, PostsTheFiveFieldsUrlEncodedInOrderAndLogsThemStraightToTheEngine) {
  chid = "a&b=c d中+%";
  rig.Engine().App().version = "3.4 beta";
  AOTConst::gameVersion = "1.0&resversion=2";
  Answer(R"({"update":false,"url":"x"})");
  RunCheck();
  const auto requests = check.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].path, "/check_version");
  EXPECT_EQ(requests[0].contentType, "application/x-www-form-urlencoded");
  EXPECT_EQ(requests[0].body,
            "pfid=71bqr&chid=a%26b%3Dc%20d%E4%B8%AD%2B%25&version=3.4%20beta&resversion=1&gameVersion=1.0%26resversion%3D2");
  // Plain lines reach the engine log in a release-kind build, where D writes none.
  ASSERT_GE(rig.Lines().size(), 5u);
  const std::vector<std::string> fields{"SendPostRequest:pfid:71bqr", "SendPostRequest:chid:a&b=c d中+%",
                                        "SendPostRequest:version:3.4 beta", "SendPostRequest:resversion:1",
                                        "SendPostRequest:gameVersion:1.0&resversion=2"};
  for (std::size_t i = 0; i < fields.size(); ++i) {
    EXPECT_EQ(rig.Lines()[i].text, fields[i]);
    EXPECT_EQ(rig.Lines()[i].type, LogType::Log);
  }
  EXPECT_EQ(rig.Lines()[5].text, "get postWeb:" + check.Url());
}

TEST_F(GameLanchCheckTest, AFailedHostLookupEndsTheCheckBeforeAnythingIsSent) {
  platform::host::Bridge::SetHost(nullptr);
  Answer(R"({"url":"u","update":false})");
  Start();
  ASSERT_TRUE(task.IsDone());
  EXPECT_THROW(task.Result(), NullReferenceError);
  EXPECT_EQ(rig.Texts(LogType::Log), std::vector<std::string>{"GetJo:null"});
  EXPECT_EQ(check.Requests().size(), 0u);
}

TEST_F(GameLanchCheckTest, LogsEveryStepOfAReplyThatTurnsUpdatingOn) {
  std::ofstream(rig.PersistentPath() / "gray.txt") << "3";
  AnswerWithUrl(R"(,"ip":"10.0.0.1","port":8080,"state":0)");
  VersionFile({200, "v12"});
  RunCheck();
  std::vector<std::pair<LogType, std::string>> got;
  for (std::size_t i = 6; i < rig.Lines().size(); ++i) got.emplace_back(rig.Lines()[i].type, rig.Lines()[i].text);
  const std::string body = R"({"url":")" + ResourceUrl() + R"(","ip":"10.0.0.1","port":8080,"state":0})";
  EXPECT_EQ(got, (std::vector<std::pair<LogType, std::string>>{
                     {LogType::Log, "SendPostRequest success: " + body},
                     {LogType::Log, "SendPostRequest url:" + ResourceUrl() +
                                        " ip:10.0.0.1  port:8080 update:True state:0 cdn_version:0"},
                     {LogType::Log, "url:" + ResourceUrl() + "/version.txt"},
                     {LogType::Log, "远端版本号:v12"},
                     {LogType::Log, "灰度版本号:3"},
                     {LogType::Log, "服务区设置版本号:0"},
                     {LogType::Log, "ReskoHotUpdate.hostServerIP:" + ResourceUrl() + "/3"},
                 }));
  EXPECT_TRUE(GameLanch::isIosCheck);
  EXPECT_TRUE(GameLanch::isOpenUpdate);
  EXPECT_EQ(ReskoHotUpdate::remoteVersion, "v12");
}

struct RootCase {
  const char* name;
  int cdnVersion;
  std::optional<Reply> versionFile;  // none: not expected to be asked for
  const char* gray;                  // null: no file
  const char* folder;                // null: the default root stays
  const char* failure = nullptr;     // the version file's request fails with this error
  friend void PrintTo(const RootCase& c, std::ostream* os) { *os << c.name; }
};

class GameLanchRootTest : public GameLanchCheckTest, public ::testing::WithParamInterface<RootCase> {};

TEST_P(GameLanchRootTest, LaterRulesWin) {
  const auto& c = GetParam();
  if (c.gray) std::ofstream(rig.PersistentPath() / "gray.txt") << c.gray;
  if (c.versionFile) VersionFile(*c.versionFile);
  AnswerWithUrl(",\"cdn_version\":" + std::to_string(c.cdnVersion));
  RunCheck();
  EXPECT_EQ(ReskoHotUpdate::hostServerIP, c.folder ? ResourceUrl() + "/" + c.folder : defaultRoot);
  EXPECT_EQ(resources.Count("/cdn/version.txt"), c.versionFile ? 1u : 0u);
  if (c.failure) {
    EXPECT_EQ(TipText(), "版本号请求失败");
    // Beside the message, the request's own error, which tells a refused certificate from a 404.
    const auto errors = rig.Texts(LogType::Error);
    ASSERT_FALSE(errors.empty());
    EXPECT_EQ(errors.back(), "version.txt at " + ResourceUrl() + "/version.txt failed: " + c.failure);
  }
  // The check still runs to its end behind the message.
  EXPECT_TRUE(rig.HasLine("服务区设置版本号:" + std::to_string(c.cdnVersion)));
  EXPECT_EQ(rig.Lines().back().text, "ReskoHotUpdate.hostServerIP:" + ReskoHotUpdate::hostServerIP);
  EXPECT_TRUE(GameLanch::isOpenUpdate);
  EXPECT_EQ(ReskoHotUpdate::PlayMode, platform::assets::PlayMode::EditorSimulation);
}

INSTANTIATE_TEST_SUITE_P(
    Roots, GameLanchRootTest,
    ::testing::Values(RootCase{"CdnVersion", 7, std::nullopt, nullptr, "7"},
                      RootCase{"CdnVersionOverGray", 7, std::nullopt, "3", "7"},
                      RootCase{"VersionFile", 0, Reply{200, "v12"}, nullptr, "v12"},
                      RootCase{"VersionFileLineBreak", 0, Reply{200, "v12\n"}, nullptr, "v12"},
                      RootCase{"VersionFileBlanksAround", 0, Reply{200, " v 12 \r\n"}, nullptr, "v 12"},
                      RootCase{"VersionFileByteOrderMark", 0, Reply{200, "\xEF\xBB\xBFv12\r\n"}, nullptr, "v12"},
                      RootCase{"GrayOverVersionFile", 0, Reply{200, "v12"}, "5", "5"},
                      RootCase{"VersionFileFails", 0, Reply{500, "v12"}, nullptr, nullptr, "HTTP 500 Internal Server Error"},
                      RootCase{"VersionFileFailsGrayStands", 0, Reply{404, ""}, "5", "5", "HTTP 404 Not Found"},
                      RootCase{"VersionFileEndless", 0, Reply{200, std::string(4096, 'v'), "text/plain", {}, true}, nullptr,
                               nullptr, "the response body is longer than the limit of 1048576 bytes"},
                      RootCase{"GrayZero", 0, Reply{200, "v12"}, "0", "v12"},
                      RootCase{"GrayEmpty", 0, Reply{200, "v12"}, "", "v12"},
                      RootCase{"GrayLeadingBlank", 0, Reply{200, "v12"}, " 12", "12"},
                      RootCase{"GrayPlus", 0, Reply{200, "v12"}, "+12", "12"},
                      RootCase{"GrayLeadingZero", 0, Reply{200, "v12"}, "012", "12"},
                      RootCase{"GrayBlanksAndLineBreak", 0, Reply{200, "v12"}, "\t12 \r\n", "12"},
                      RootCase{"GrayNegative", 0, Reply{200, "v12"}, "-4", "-4"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(GameLanchCheckTest, AVersionFileWithWhiteSpaceAroundTheNameSaysSoAndKeepsItsText) {
  VersionFile({200, "v12\n"});
  AnswerWithUrl();
  RunCheck();
  EXPECT_EQ(ReskoHotUpdate::hostServerIP, ResourceUrl() + "/v12");
  EXPECT_EQ(ReskoHotUpdate::remoteVersion, "v12\n");
  EXPECT_TRUE(rig.HasLine("远端版本号:v12\n"));
  EXPECT_TRUE(rig.HasLine("version.txt at " + ResourceUrl() +
                          "/version.txt holds more than the folder name \"v12\" (white space, a line break or a "
                          "byte-order mark); it is left out (write the name alone)"));
  EXPECT_EQ(TipText(), "");
}

TEST_F(GameLanchCheckTest, AVersionFileThatNamesNoFolderIsAFailedVersionFile) {
  for (const char* body : {"", " \n"}) {
    SCOPED_TRACE(testing::PrintToString(body));
    rig.ClearLines();
    ReskoHotUpdate::hostServerIP = defaultRoot;
    VersionFile({200, body});
    AnswerWithUrl();
    RunCheck();
    EXPECT_EQ(ReskoHotUpdate::hostServerIP, defaultRoot);
    EXPECT_EQ(TipText(), "版本号请求失败");
    EXPECT_TRUE(rig.HasLine("version.txt at " + ResourceUrl() +
                            "/version.txt names no folder; write the resource version folder's name in it"));
    EXPECT_EQ(rig.Lines().back().text, "ReskoHotUpdate.hostServerIP:" + defaultRoot);
  }
}

TEST_F(GameLanchCheckTest, AGrayFileThatIsNoNumberIsAnErrorLineAndNoGrayVersion) {
  for (const char* text : {"abc", "12abc", "1 2", "+", "2147483648", "0x10", "１２"}) {
    SCOPED_TRACE(text);
    rig.ClearLines();
    std::ofstream(rig.PersistentPath() / "gray.txt") << text;
    VersionFile({200, "v12"});
    AnswerWithUrl();
    RunCheck();
    EXPECT_EQ(ReskoHotUpdate::hostServerIP, ResourceUrl() + "/v12");
    EXPECT_EQ(rig.Count(LogType::Error), 2u);  // "get postWeb:" and the gray file's line
    EXPECT_TRUE(rig.HasLine(std::string("gray.txt holds \"") + text + "\", not a 32-bit integer; no gray version is used"));
  }
}

TEST_F(GameLanchCheckTest, UpdateOffEmptiesTheRootAndPlaysOfflineWithoutReadingTheGrayFile) {
  std::ofstream(rig.PersistentPath() / "gray.txt") << "garbage";
  AnswerWithUrl(R"(,"update":false,"cdn_version":5,"state":3)");
  RunCheck();
  EXPECT_EQ(ReskoHotUpdate::hostServerIP, "");
  EXPECT_EQ(ReskoHotUpdate::PlayMode, platform::assets::PlayMode::Offline);
  EXPECT_FALSE(GameLanch::isOpenUpdate);
  EXPECT_FALSE(GameLanch::isIosCheck);
  EXPECT_EQ(rig.Lines().back().text, "ReskoHotUpdate.hostServerIP:");
  EXPECT_FALSE(rig.HasLine("服务区设置版本号:5"));
  EXPECT_EQ(rig.Count(LogType::Error), 1u);  // only "get postWeb:": the gray file was not read
  EXPECT_EQ(resources.Requests().size(), 0u);
}

struct FlagCase {
  const char* name;
  const char* members;
  bool isIosCheck;
  bool isOpenUpdate;
  friend void PrintTo(const FlagCase& c, std::ostream* os) { *os << c.name; }
};

class GameLanchFlagTest : public GameLanchCheckTest, public ::testing::WithParamInterface<FlagCase> {};

TEST_P(GameLanchFlagTest, FollowTheReply) {
  AnswerWithUrl(std::string(",\"cdn_version\":1") + GetParam().members);
  RunCheck();
  EXPECT_EQ(GameLanch::isIosCheck, GetParam().isIosCheck);
  EXPECT_EQ(GameLanch::isOpenUpdate, GetParam().isOpenUpdate);
}

INSTANTIATE_TEST_SUITE_P(Replies, GameLanchFlagTest,
                         ::testing::Values(FlagCase{"KeysMissing", "", false, true},
                                           FlagCase{"StateZero", R"(,"state":0)", true, true},
                                           FlagCase{"StateOther", R"(,"state":-1)", false, true},
                                           FlagCase{"UpdateOffStateZero", R"(,"update":false,"state":0)", true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(GameLanchCheckTest, AReplyWithoutUrlOpensTheMessageAndChangesNothing) {
  for (const char* reply : {R"({"state":0,"update":true})", R"({"url":"","state":0})", R"({"url":null,"state":0})"}) {
    SCOPED_TRACE(reply);
    rig.ClearLines();
    Answer(reply);
    RunCheck();
    EXPECT_EQ(TipText(), "SendPostRequest post url Error");
    EXPECT_FALSE(GameLanch::isIosCheck);
    EXPECT_FALSE(GameLanch::isOpenUpdate);
    EXPECT_EQ(ReskoHotUpdate::hostServerIP, defaultRoot);
    EXPECT_EQ(ReskoHotUpdate::PlayMode, platform::assets::PlayMode::EditorSimulation);
    EXPECT_EQ(rig.Lines().back().text, "SendPostRequest url: ip:  port:0 update:True state:0 cdn_version:0");
  }
}

TEST_F(GameLanchCheckTest, AnHttpErrorIsAFailedAttemptSentAgainThreeSecondsLaterWithItsFieldLines) {
  int calls = 0;
  check.On("POST", "/check_version", [&](const testing_support::ReceivedRequest&) {
    return ++calls == 1 ? Reply{500, "busy"} : Reply{200, R"({"url":"u","update":false})"};
  });
  Start();
  StepUntil([&] { return rig.Count(LogType::Error) == 2; });  // "get postWeb:" and the failure
  EXPECT_EQ(rig.Lines().back().text, "SendPostRequest error: HTTP 500 Internal Server Error");
  EXPECT_EQ(rig.Lines().back().type, LogType::Error);
  rig.Advance(2.9);
  EXPECT_EQ(Count("SendPostRequest:pfid:71bqr"), 1u);
  EXPECT_EQ(check.Count("/check_version"), 1u);
  rig.Advance(0.15);
  EXPECT_EQ(Count("SendPostRequest:pfid:71bqr"), 1u + 1u);
  EXPECT_EQ(Count("SendPostRequest:gameVersion:1.0"), 2u);
  StepUntil([&] { return task.IsDone(); });
  EXPECT_EQ(check.Count("/check_version"), 2u);
  EXPECT_EQ(rig.Lines().back().text, "ReskoHotUpdate.hostServerIP:");
}

TEST_F(GameLanchCheckTest, RetriesWithoutLimitWhileNothingAnswers) {
  AOTConst::testCheckServer = "http://127.0.0.1:" + std::to_string(testing_support::UnusedLoopbackPort());
  Start();
  StepUntil([&] { return Count("SendPostRequest:pfid:71bqr") == 5; });
  EXPECT_FALSE(task.IsDone());
  EXPECT_EQ(rig.Texts(LogType::Error).size(), 5u + 4u);
  AOTConst::testCheckServer = check.Url();
  Answer(R"({"url":"u","update":false})");
  StepUntil([&] { return task.IsDone(); });
}

TEST_F(GameLanchCheckTest, AnEndlessOrSilentCheckServerFailsEachAttemptWithItsReasonAndIsAskedAgain) {
  struct Case {
    const char* name;
    bool silent;
    std::string error;
  };
  for (const Case& c : {Case{"endless", false, "the response body is longer than the limit of 1048576 bytes"},
                        Case{"silent", true, "no byte received in 0.2 s"}}) {
    SCOPED_TRACE(c.name);
    rig.ClearLines();
    rig.Engine().Http().webRequestLimits.stallTimeout = c.silent ? 0.2 : 30;
    testing_support::Gate gate;  // holds the silent server's answers until this case ends
    // The handler owns what it reads: a server thread may still run it after this case has ended.
    auto answering = std::make_shared<std::atomic<bool>>(false);
    check.On("POST", "/check_version", [answering, silent = c.silent, opened = gate.opened](const auto&) {
      if (!*answering) {
        if (!silent) return Reply{200, std::string(64 * 1024, ' '), "application/json", {}, true};
        opened.wait();
      }
      return Reply{200, R"({"url":"u","update":false})"};
    });
    Start();
    StepUntil([&] { return Count("SendPostRequest error: " + c.error) == 2; });
    *answering = true;  // before the third attempt, which waits out its 3 s
    StepUntil([&] { return task.IsDone(); });
    task.Result();
    EXPECT_EQ(Count("SendPostRequest:pfid:71bqr"), 3u);
    EXPECT_EQ(rig.Count(LogType::Error), 3u + 2u);  // "get postWeb:" for each attempt, and the two failures
    EXPECT_EQ(rig.Lines().back().text, "ReskoHotUpdate.hostServerIP:");
  }
}

TEST_F(GameLanchCheckTest, AReplyThatDoesNotMapIsAnErrorLineAndAskedAgain) {
  int calls = 0;
  check.On("POST", "/check_version", [&](const testing_support::ReceivedRequest&) {
    switch (++calls) {
      case 1: return Reply{200, "<html>sign in to the hotel wifi</html>", "text/html"};
      case 2: return Reply{200, R"({"url":"u","port":"80"})"};
      default: return Reply{200, R"({"url":"u","update":false})"};
    }
  });
  RunCheck();
  EXPECT_EQ(check.Count("/check_version"), 3u);
  const auto errors = rig.Texts(LogType::Error);
  ASSERT_EQ(errors.size(), 5u);
  EXPECT_EQ(errors[1].rfind("SendPostRequest reply is no check reply (not JSON", 0), 0u) << errors[1];
  EXPECT_EQ(errors[3], "SendPostRequest reply is no check reply (port: expected an integer, got a string); asking again in 3 s");
  EXPECT_TRUE(rig.HasLine("SendPostRequest success: <html>sign in to the hotel wifi</html>"));
  EXPECT_EQ(ReskoHotUpdate::hostServerIP, "");
}

}  // namespace
