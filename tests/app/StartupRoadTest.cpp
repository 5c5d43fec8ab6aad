// The whole start-up road, end to end: the launcher executable against a check server and a resource
// server on loopback, read from its ordered log lines, its window texts, its exit status and its cache.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <future>
#include <sstream>

#include "app/LauncherProcess.h"
#include "support/EngineRig.h"
#include "tools/devserver/DevServer.h"

namespace {

namespace fs = std::filesystem;
using testing_support::LauncherResult;
using testing_support::TempDir;

// One start of the application: a fresh data folder (kept across Start calls of the same road), the
// development server with the sample's two resource versions, the launcher pointed at it.
class Road {
 public:
  // Leaves a folder the test has chosen alone and falls back to the sample server otherwise, so a
  // test can change one setting, such as `config.update = false`, and keep the rest of the setup.
  explicit Road(tools::DevServerConfig config = {}) {
    if (config.resourceFolder.empty()) config.resourceFolder = testing_support::SampleServer();
    server_ = std::make_unique<tools::DevServer>(config);
    std::string error;
    // A constructor cannot use a fatal assertion, which returns from the function, so a server
    // that fails to start is recorded as a failure and the test body still runs.
    if (!server_->Start(&error)) ADD_FAILURE() << error;
  }

  tools::DevServer& Server() { return *server_; }
  // The path is the same for each Start of one road, which is how a second start finds the first
  // one's cache. The folder is not created here: a test that puts a file into it before the first
  // start has to create it.
  fs::path Persistent() const { return data_.Path() / "persistent"; }
  fs::path Cache() const { return Persistent() / "Packages" / "DefaultPackage"; }

  // Puts the defaults first and the test's own arguments last. A default is added when its flag is
  // missing from `extra`, so a flag given by the test is not passed twice: Start({"--timeout",
  // "2"}) ends with "--exit-after-enter 0 --timeout 2".
  LauncherResult Start(std::vector<std::string> extra = {}, const std::string& input = {},
                       testing_support::Input kind = testing_support::Input::Ends) {
    std::vector<std::string> args{"--persistent", Persistent().string(), "--check-server", server_->Address()};
    // The search compares whole list entries, so a flag and its value must be two separate
    // strings. A joined "--flag=value" would not be found and the default would be added beside
    // it.
    if (std::find(extra.begin(), extra.end(), "--exit-after-enter") == extra.end())
      args.insert(args.end(), {"--exit-after-enter", "0"});
    if (std::find(extra.begin(), extra.end(), "--timeout") == extra.end()) args.insert(args.end(), {"--timeout", "60"});
    args.insert(args.end(), extra.begin(), extra.end());
    auto result = testing_support::RunLauncher(args, input, 120, kind);
    // The caller's checks on this result run after the return, so the output is printed for a
    // failure recorded earlier in the test. To see it in each run, set TEST_LOG_TO_STDERR; its
    // value does not matter.
    if (::testing::Test::HasFailure() || std::getenv("TEST_LOG_TO_STDERR")) {
      std::cerr << "--- launcher stderr\n" << result.err << "--- launcher stdout\n" << result.out;
    }
    return result;
  }

  // Requests for files of a resource version folder ("/res/2/..."), without the version file.
  std::vector<std::string> FilesFetchedFrom(const std::string& folder) const {
    std::vector<std::string> out;
    for (auto& r : server_->Requests()) {
      // The slashes on both sides keep folder "1" from matching a folder such as "10", and leave
      // out "/res/version.txt", which lies directly under /res. A file requested twice is listed
      // twice.
      if (r.find(" /res/" + folder + "/") != std::string::npos) out.push_back(r);
    }
    return out;
  }
  // Counts requests over the server's whole life, not per launcher start, and counts a repeated
  // file again. A test with two starts has to compare with the number taken between them.
  std::size_t BundlesFetched() const {
    std::size_t n = 0;
    for (auto& r : server_->Requests()) {
      if (r.find(".bundle") != std::string::npos) ++n;
    }
    return n;
  }

 private:
  TempDir data_;
  std::unique_ptr<tools::DevServer> server_;
};

// Looks for a substring anywhere in standard output, so it also matches part of a line, or a text
// that itself contains line breaks.
bool Shows(const LauncherResult& r, const std::string& text) { return r.out.find(text) != std::string::npos; }

// Whether the view wrote each of `lines` as a whole line, in this order.
bool ShowsLinesInOrder(const LauncherResult& r, const std::vector<std::string>& lines) {
  std::istringstream in(r.out);
  std::size_t next = 0;
  // One pass over the output: a line that equals the next expected text moves on to the one after
  // it, and other lines may lie between. An output line matches at most one entry, so a text
  // listed twice needs two lines; an empty list holds at once.
  for (std::string line; next < lines.size() && std::getline(in, line);) {
    if (line == lines[next]) ++next;
  }
  return next == lines.size();
}

std::size_t CachedBundles(const fs::path& folder) {
  std::size_t n = 0;
  std::error_code ec;
  // A folder that cannot be opened, for example one that was not created because nothing was
  // downloaded, sets `ec` and gives 0 instead of throwing. The cancelled download relies on this.
  for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator(); ++it) {
    // extension() is the last suffix alone, so a file named "a.bundle.tmp" would not be counted.
    if (it->path().extension() == ".bundle") ++n;
  }
  return n;
}

const std::vector<std::string> kRoadTail{"GameLanch   Start", "StartUIUpdate", "ReskoHotUpdate.Instance.Init",
                                         "ReskoHotUpdate.Instance.InitPackage"};

TEST(StartupRoadTest, ADebugBuildSkipsTheCheckShowsTheOverlaysAndStartsTheLoaderWithoutItsLine) {
  Road road;
  auto run = road.Start({"--build", "debug", "--play-mode", "offline"});
  EXPECT_EQ(run.status, 0);
  // The check server is running and its address is passed to the launcher, so an empty list means
  // that the launcher did not ask, not that it could not.
  EXPECT_TRUE(road.Server().Forms().empty()) << "no check request in a debug build";
  EXPECT_TRUE(run.InOrder({"GameLanch   awake", "GameLanch   Start", "StartUIUpdate", "InitPackage Success!"}));
  // Every step text, in order, though the font step (65) is replaced by the loader's within one frame.
  EXPECT_TRUE(ShowsLinesInOrder(run, {"正在初始化······", "正在初始化资源管理······", "正在获取远端版本号······",
                                      "正在请求资源列表······", "正在加载字体······", "正在补充元数据······"}));
  EXPECT_FALSE(Shows(run, "正在请求资源版本······"));
  EXPECT_FALSE(Shows(run, "开始更新······"));
  // The steps above show that the loader's metadata step was reached; this line belongs to the
  // release road with updating off and must be missing here.
  EXPECT_FALSE(run.Has("LoadAOTandStartGame"));
  EXPECT_FALSE(run.Has("CheckAndDownload"));
  EXPECT_TRUE(run.Has("launcher: overlays: FPS [ ShowError ] [ Clear ]")) << run.err;
  // The line breaks are part of the text looked for, so the two buttons must stand on a line of
  // their own.
  EXPECT_TRUE(Shows(run, "\n[ ShowError ]  [ Clear ]\n")) << "the overlays' buttons in the view";
  EXPECT_FALSE(run.StartingWith("launcher: entered the game").empty());
}

TEST(StartupRoadTest, EditorSimulationInAReleaseBuildChecksButEntersWithoutDownloading) {
  Road road;
  auto run = road.Start({"--play-mode", "editor"});
  EXPECT_EQ(run.status, 0);
  // Fatal, because the next check reads the first form by index.
  ASSERT_EQ(road.Server().Forms().size(), 1u);
  using Fields = std::vector<std::pair<std::string, std::string>>;
  // The fields are compared as a list of pairs, so their order counts as well as their names and
  // values.
  EXPECT_EQ(road.Server().Forms()[0].fields,
            (Fields{{"pfid", "local"}, {"chid", "1"}, {"version", "1.0"}, {"resversion", "1"}, {"gameVersion", "1.0"}}));
  EXPECT_TRUE(Shows(run, "正在请求资源版本······"));
  EXPECT_FALSE(run.Has("CheckAndDownload"));
  EXPECT_FALSE(run.Has("LoadAOTandStartGame"));
  EXPECT_EQ(road.BundlesFetched(), 0u);
  EXPECT_FALSE(run.StartingWith("launcher: entered the game").empty());
}

TEST(StartupRoadTest, HostPlayOnALocalNetworkDownloadsCleansUpAndEnters) {
  Road road;
  auto run = road.Start({"--play-mode", "host", "--network", "lan"});
  EXPECT_EQ(run.status, 0);
  // The version read from the server decides the resource root: version 2 turns the server's
  // resource URL into URL + "/2", and the package is set up after that root is known.
  EXPECT_TRUE(run.InOrder({"SendPostRequest success: " + road.Server().ReplyBody(), "远端版本号:2",
                           "ReskoHotUpdate.hostServerIP:" + road.Server().ResourceUrl() + "/2", "InitPackage Success!",
                           "远端最新版本号为: 2", "UpdateManifest Success !", "CheckAndDownload", "设备连接到Wi-Fi或局域网"}));
  // Matched by its beginning, because the progress numbers that follow differ from line to line.
  EXPECT_FALSE(run.StartingWith("OnDownloadProgress   totalDownloadCount:").empty());
  EXPECT_TRUE(Shows(run, "开始更新······"));
  EXPECT_TRUE(Shows(run, "正在更新中······"));
  EXPECT_TRUE(Shows(run, "正在补充元数据······"));
  EXPECT_GT(road.BundlesFetched(), 0u);
  // The sample has two versions; a request under folder 1 would mean that the launcher mixed files
  // of the old version into the new one.
  EXPECT_TRUE(road.FilesFetchedFrom("1").empty());
  EXPECT_GT(CachedBundles(road.Cache()), 0u);
  // A separate search that starts from "CheckAndDownload" again, since the lines about entering
  // need no fixed order against the network line above.
  EXPECT_TRUE(run.InOrder({"CheckAndDownload", "EnterGame", "startPrefab  ok"}));
}

TEST(StartupRoadTest, OnCarrierDataTheDownloadWaitsForConfirmation) {
  Road road;
  auto run = road.Start({"--play-mode", "host", "--network", "carrier", "--answer", "confirm"});
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(run.InOrder({"CheckAndDownload", "设备连接到移动网络", "launcher: answering the message: confirm",
                           "EnterGame"}));
  // The size is part of the compared text, so sample resources whose download is reported as
  // another size need a new number here.
  EXPECT_TRUE(Shows(run, "本次更新大小4.00M，确认更新？"));
  EXPECT_GT(road.BundlesFetched(), 0u);
}

TEST(StartupRoadTest, CancellingTheCarrierQuestionQuitsWithoutDownloading) {
  Road road;
  auto run = road.Start({"--play-mode", "host", "--network", "carrier", "--answer", "cancel"});
  // The launcher tells its endings apart by status: 0 after entering, 2 after a cancelled
  // question, 3 without a host and 4 when the time is up.
  EXPECT_EQ(run.status, 2);
  EXPECT_TRUE(run.Has("设备连接到移动网络"));
  EXPECT_EQ(road.BundlesFetched(), 0u);
  EXPECT_FALSE(run.Has("EnterGame"));
  // Checks the disk as well as the requests: a cancelled question leaves no bundle behind in the
  // data folder.
  EXPECT_EQ(CachedBundles(road.Cache()), 0u);
}

TEST(StartupRoadTest, WithoutTheFlagTheQuestionIsAnsweredFromTheKeyboard) {
  Road road;
  // Two lines are typed ahead. "maybe" is no answer, so the launcher writes its "y or n" hint and
  // keeps the question open; "y" then confirms it and the download begins.
  auto run = road.Start({"--play-mode", "host", "--network", "carrier"}, "maybe\ny\n");
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(run.InOrder({"设备连接到移动网络", "launcher: the message waits for an answer: type y and Enter to confirm, n to cancel",
                           "launcher: y or n", "EnterGame"}));
  EXPECT_GT(road.BundlesFetched(), 0u);
}

// Typed answers are taken with blanks around them and in either case; once standard input has ended nothing
// can answer: the message ends as its cancel button would, after the lines typed before the end (the last
// one may lack its line break).
TEST(StartupRoadTest, AQuestionIsAnsweredFromTheTypedLinesOrCancelledAtTheEndOfInput) {
  const std::string nobody =
      "launcher: nobody can answer the message: standard input has ended (pass --answer confirm or --answer cancel "
      "to answer it without a keyboard); cancelling it";
  using testing_support::Input;
  struct Case {
    std::string input;
    int status;
    bool nobody;  // cancelled at the end of input
    // Rows that leave the kind out get input that ends after the typed text. Input::Closed is
    // tried once, with nothing typed, and must end in the same way.
    Input kind = Input::Ends;
  };
  // "maybe" uses up the input without answering, so the end cancels it with status 2 and the
  // message. "N" also gives 2, but as a real answer, so the message must be missing. "y" without a
  // line break still confirms and gives 0.
  for (const Case& c : {Case{"", 2, true}, Case{"", 2, true, Input::Closed}, Case{"maybe\n", 2, true},
                        Case{"y", 0, false}, Case{" Yes \n", 0, false}, Case{"N\n", 2, false}}) {
    // A new road for each case: on a shared one, the bundles cached by a confirmed case would
    // leave later cases nothing to download and so no question to answer.
    Road road;
    auto run = road.Start({"--play-mode", "host", "--network", "carrier"}, c.input, c.kind);
    EXPECT_EQ(run.status, c.status) << "input \"" << c.input << "\"";
    EXPECT_EQ(run.Has(nobody), c.nobody) << run.err;
    EXPECT_EQ(road.BundlesFetched() > 0, c.status == 0);
  }
}

// A damaged update window without its confirm button: the question is still seen as open, so it can be
// cancelled; a confirm that has no button says so.
TEST(StartupRoadTest, AWindowWithoutItsConfirmButtonCanStillBeCancelledAndSaysWhyItCannotBeConfirmed) {
  TempDir dir;
  const fs::path builtin = dir.Path() / "builtin";
  // The test edits the window's file, so it works on a copy and leaves the sample shared by the
  // other tests as it is.
  fs::copy(testing_support::SampleBuiltin(), builtin, fs::copy_options::recursive);
  const fs::path window = builtin / "UIUpdate" / "UIUpdate.json";
  std::ifstream in(window);
  std::string kept;
  for (std::string line; std::getline(in, line);) {
    // Drops whole lines, so the window's file has to keep the button's entry on one line; spread
    // over several, the rest of the entry would stay behind.
    if (line.find("\"btnConfirm\"") == std::string::npos) kept += line + "\n";
  }
  in.close();
  // The temporary stream is flushed and closed at the end of this statement, so the launcher
  // started below reads the complete file.
  std::ofstream(window) << kept;
  Road road;
  auto cancelled = road.Start({"--builtin", builtin.string(), "--network", "carrier", "--answer", "cancel"});
  EXPECT_EQ(cancelled.status, 2);
  EXPECT_TRUE(cancelled.Has("launcher: answering the message: cancel")) << cancelled.err;
  // Runs on the same road: the cancelled start downloaded nothing, so the question comes up again.
  // With no button to press it stays open, and the short time-out ends the run with status 4.
  auto confirmed = road.Start({"--builtin", builtin.string(), "--network", "carrier", "--answer", "confirm", "--timeout", "2"});
  EXPECT_EQ(confirmed.status, 4);
  EXPECT_TRUE(confirmed.Has("launcher: the message has no confirm button (btnConfirm) to answer --answer confirm with; "
                            "it stays open"))
      << confirmed.err;
  // Covers both starts, as the server's request list is not reset between them.
  EXPECT_EQ(road.BundlesFetched(), 0u);
}

TEST(StartupRoadTest, AQuestionNobodyAnswersEndsInTheTimeOut) {
  Road road;
  // The input must stay open here. Input that ends would cancel the question, and the launcher
  // would leave with 2 before the time-out could give 4.
  auto run = road.Start({"--play-mode", "host", "--network", "none", "--timeout", "2"}, {}, testing_support::Input::StaysOpen);
  EXPECT_EQ(run.status, 4);
  EXPECT_TRUE(run.InOrder({"设备连接到移动网络", "launcher: gave up after 2 s"}));
  EXPECT_EQ(road.BundlesFetched(), 0u);
}

TEST(StartupRoadTest, UpdatingOffPlaysOfflineAndEntersWithItsLine) {
  tools::DevServerConfig config;
  config.update = false;
  Road road(config);
  auto run = road.Start({"--play-mode", "host"});
  EXPECT_EQ(run.status, 0);
  // With updating switched off in the server's reply, the loader is started directly and writes
  // its own line, the one that a debug build leaves out.
  EXPECT_TRUE(run.InOrder({"ReskoHotUpdate.hostServerIP:", "InitPackage Success!", "LoadAOTandStartGame", "EnterGame"}));
  EXPECT_FALSE(run.Has("CheckAndDownload"));
  EXPECT_EQ(road.BundlesFetched(), 0u);
}

TEST(StartupRoadTest, AReplyWithoutUrlOpensTheMessageAndTheRoadGoesOn) {
  tools::DevServerConfig config;
  config.omitUrl = true;
  Road road(config);
  // Someone at the terminal who does not answer: the message stays open.
  auto run = road.Start({"--play-mode", "host", "--resource-root", road.Server().ResourceUrl() + "/1"}, {}, testing_support::Input::StaysOpen);
  // Status 0 although nobody answers: the open message does not hold up the rest of the road.
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(Shows(run, "SendPostRequest post url Error"));
  EXPECT_FALSE(run.Has("ReskoHotUpdate.hostServerIP:" + road.Server().ResourceUrl() + "/1"))
      << "the check completes at the message";
  EXPECT_TRUE(run.InOrder({"InitPackage Success!", "LoadAOTandStartGame", "EnterGame"}));
}

TEST(StartupRoadTest, AFailingVersionFileOpensTheMessageAndKeepsTheDefaultRoot) {
  Road road;
  // Changed after the server has started, so the check itself succeeds and it is the version file
  // under the new address that cannot be fetched.
  road.Server().SetUrl(road.Server().Address() + "/nothing-here");
  const std::string root = road.Server().ResourceUrl() + "/1";
  auto run = road.Start({"--play-mode", "host", "--resource-root", root}, {}, testing_support::Input::StaysOpen);
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(Shows(run, "版本号请求失败"));
  // Traces the fallback: the version file is asked for at the bad address, the version becomes 0,
  // the root stays the one from --resource-root, and the download step finds nothing to fetch and
  // goes on.
  EXPECT_TRUE(run.InOrder({"url:" + road.Server().Address() + "/nothing-here/version.txt", "服务区设置版本号:0",
                           "ReskoHotUpdate.hostServerIP:" + root, "CheckAndDownload", "Downloader.TotalDownloadCount == 0",
                           "EnterGame"}));
}

TEST(StartupRoadTest, AGrayVersionAndACdnVersionChooseTheFolder) {
  {
    Road road;
    // The launcher has not run yet and an output stream does not create missing folders, so
    // without this line the gray file would not be written.
    fs::create_directories(road.Persistent());
    // The blank before the number is deliberate input: it must still be read as version 1.
    std::ofstream(road.Persistent() / "gray.txt") << " 1";
    auto run = road.Start({"--play-mode", "host"});
    EXPECT_EQ(run.status, 0);
    // The server still reports version 2, but the gray file's 1 wins and the root ends in "/1".
    // The two checks below confirm it from the files that were requested.
    EXPECT_TRUE(run.InOrder({"远端版本号:2", "灰度版本号:1", "ReskoHotUpdate.hostServerIP:" + road.Server().ResourceUrl() + "/1"}));
    EXPECT_TRUE(road.FilesFetchedFrom("2").empty());
    EXPECT_FALSE(road.FilesFetchedFrom("1").empty());
  }
  {
    tools::DevServerConfig config;
    config.cdnVersion = 1;
    // A second road with its own data folder, so the gray file above cannot be what selects
    // version 1 here.
    Road road(config);
    auto run = road.Start({"--play-mode", "host"});
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(run.InOrder({"服务区设置版本号:1", "ReskoHotUpdate.hostServerIP:" + road.Server().ResourceUrl() + "/1"}));
    // A version set in the reply makes the version file unnecessary, so no request for it may
    // appear.
    for (auto& r : road.Server().Requests()) EXPECT_EQ(r.find("version.txt"), std::string::npos) << r;
    EXPECT_FALSE(road.FilesFetchedFrom("1").empty());
  }
}

TEST(StartupRoadTest, ACheckServerAnswering500IsAskedAgainAfterThreeSeconds) {
  tools::DevServerConfig config;
  // The server fails the first check with status 500 and answers the second, so a correct run
  // sends exactly two forms.
  config.failChecks = 1;
  Road road(config);
  auto run = road.Start({"--play-mode", "host"});
  EXPECT_EQ(run.status, 0);
  ASSERT_EQ(road.Server().Forms().size(), 2u);
  EXPECT_EQ(road.Server().Forms()[0].status, 500);
  // The retry must repeat the first form unchanged, field by field and in the same order.
  EXPECT_EQ(road.Server().Forms()[1].fields, road.Server().Forms()[0].fields);
  EXPECT_EQ(run.StartingWith("SendPostRequest error: ").size(), 1u);
  // Two sends against one error line: the second send succeeded and no third one followed.
  EXPECT_EQ(run.StartingWith("SendPostRequest:pfid:").size(), 2u);
  EXPECT_TRUE(run.InOrder({"SendPostRequest:pfid:local", "SendPostRequest:pfid:local", "SendPostRequest success: " + road.Server().ReplyBody()}));
}

TEST(StartupRoadTest, ASecondStartReusesTheCacheWithoutDownloading) {
  // Both starts use this one road and therefore one data folder; with two roads the second start
  // would download everything again.
  Road road;
  auto first = road.Start({"--play-mode", "host"});
  ASSERT_EQ(first.status, 0);
  const auto fetched = road.BundlesFetched();
  // Guards the comparison below: with nothing fetched by the first start, equal counts would prove
  // nothing.
  ASSERT_GT(fetched, 0u);
  auto second = road.Start({"--play-mode", "host"});
  EXPECT_EQ(second.status, 0);
  EXPECT_EQ(road.BundlesFetched(), fetched) << "nothing fetched again";
  // The second start still goes through the download step and passes it because the number of
  // files to fetch is 0.
  EXPECT_TRUE(second.InOrder({"CheckAndDownload", "Downloader.TotalDownloadCount == 0", "EnterGame"}));
}

TEST(StartupRoadTest, TwoLaunchersStartedAtOnceOnOneFreshDataFolderBothEnter) {
  // A desktop build started twice: the two share the cache as they fill it. Each round has a fresh folder;
  // which of the two fetches what differs from round to round.
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    Road road;
    // The async policy forces a second thread. A deferred call would not run until get(), and the
    // launchers would start one after the other.
    auto other = std::async(std::launch::async, [&] { return road.Start({"--play-mode", "host"}); });
    auto run = road.Start({"--play-mode", "host"});
    // Building this list waits for the other launcher, so both have ended before either result is
    // checked.
    for (const LauncherResult& r : {run, other.get()}) {
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_TRUE(r.InOrder({"CheckAndDownload", "EnterGame"}));
      for (auto& line : r.lines) {
        EXPECT_NE(line.level, "Exception") << line.text;
        // An exit status of 0 would not show an error logged on the way, so the lines are searched
        // for exceptions and manifest errors too.
        EXPECT_EQ(line.text.find("UpdateManifest error"), std::string::npos) << line.text;
      }
    }
  }
}

TEST(StartupRoadTest, WebPlayLoadsTheWebBuildFromItsServerAndEnters) {
  tools::DevServerConfig config;
  config.webFolder = testing_support::SampleWeb();
  Road road(config);
  auto run = road.Start({"--play-mode", "web", "--web-root", road.Server().WebUrl()});
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(run.InOrder({"InitPackage Success!", "CheckAndDownload", "EnterGame", "startPrefab  ok"}));
  // Needed for the loop below, which would pass without checking anything if no bundle had been
  // requested.
  EXPECT_GT(road.BundlesFetched(), 0u);
  for (auto& r : road.Server().Requests()) {
    if (r.find(".bundle") != std::string::npos) {
      // Each bundle must come from the web build's own folder; one fetched from the versioned /res
      // folders would fail here.
      EXPECT_NE(r.find(" /web/DefaultPackage/"), std::string::npos) << r;
    }
  }
}

TEST(StartupRoadTest, WithoutAHostTheRoadEndsAtTheActivityLookup) {
  Road road;
  auto run = road.Start({"--play-mode", "host", "--no-host"});
  EXPECT_EQ(run.status, 3);
  EXPECT_TRUE(run.InOrder({"ReskoHotUpdate.Instance.InitPackage", "GetJo:null"}));
  // The road stops before the form is sent, although the window already shows the text for
  // requesting the version.
  EXPECT_TRUE(road.Server().Forms().empty());
  EXPECT_FALSE(run.Has("EnterGame"));
  EXPECT_TRUE(Shows(run, "正在请求资源版本······")) << "the window keeps its last text";
}

TEST(StartupRoadTest, TheDownloadedSampleGameStartsWithTheRootOfItsVersion) {
  Road road;
  // Replaces the default of 0 that Start would add, so the launcher runs on for a while after
  // entering and the game's own text can reach the view.
  auto run = road.Start({"--play-mode", "host", "--network", "lan", "--exit-after-enter", "0.5"});
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(run.InOrder({"EnterGame", "GameApp started: version 1.0, resources at " + road.Server().ResourceUrl() + "/2",
                           "startPrefab  ok"}));
  // Its line of text in the interface, with its running clock, shows after the window.
  EXPECT_TRUE(ShowsLinesInOrder(run, {"正在初始化游戏资源······", "Hello from the sample package, resource version 2. 0 s"}));
  EXPECT_FALSE(run.StartingWith("launcher: entered the game").empty());
  // The game's script runs inside the launcher, and an exception in it need not change the exit
  // status, so each log line is checked.
  for (auto& line : run.lines) EXPECT_NE(line.level, "Exception") << line.text;
}

TEST(StartupRoadTest, AGameLogicFinalizerThatCallsAServiceRunsAsTheLauncherEndsAndTheStatusStays0) {
  TempDir dir;
  const fs::path builtin = dir.Path() / "builtin";
  fs::copy(testing_support::SampleBuiltin(), builtin, fs::copy_options::recursive);
  // Content is copied beside the builtin folder because the sample keeps the two side by side, and
  // the launcher is given the builtin path alone.
  fs::copy(testing_support::SampleBuiltin().parent_path() / "Content", dir.Path() / "Content", fs::copy_options::recursive);
  // Appended to the game's script. The global `keeper` keeps the table reachable, so its finalizer
  // runs when the Lua state is closed and not in an earlier collection.
  std::ofstream(dir.Path() / "Content" / "DefaultPackage" / "GameLogic.dll.bytes", std::ios::app)
      << "\nkeeper = setmetatable({}, {__gc = function() D.LogError(\"GameApp finalized\") end})\n";
  Road road;
  // Editor simulation enters without downloading, so the script changed in the copied Content
  // folder is the one that runs.
  auto run = road.Start({"--builtin", builtin.string(), "--play-mode", "editor"});
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(run.InOrder({"EnterGame", "GameApp finalized"}));
  // As the last line of the log it shows that the finalizer could still reach the log service
  // while the launcher was shutting down.
  EXPECT_EQ(run.lines.back().text, "GameApp finalized") << "written as the engine ends";
}

}  // namespace
