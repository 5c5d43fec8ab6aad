// The package system against a real static web server: nginx, started by the test on loopback, serves the
// resource folder; the development server answers only the check.
#include <gtest/gtest.h>

#include "app/LauncherProcess.h"
#include "support/EngineRig.h"
#include "support/Nginx.h"
#include "tools/devserver/DevServer.h"

namespace {

namespace fs = std::filesystem;
using testing_support::FindNginx;
using testing_support::Nginx;

TEST(NginxRoadTest, HostPlayDownloadsFromAStaticWebServerAndEnters) {
  const auto exe = FindNginx();
  if (exe.empty()) GTEST_SKIP() << "nginx is not installed (scripts/setup.sh installs nginx-light)";
  testing_support::TempDir dir;
  // A copy that nginx's worker can read whatever user it runs as.
  fs::copy(testing_support::SampleServer(), dir.Path() / "res", fs::copy_options::recursive);
  Nginx nginx(exe, dir.Path() / "nginx", dir.Path() / "res");
  if (!nginx.Running()) GTEST_SKIP() << "nginx could not start on loopback: " << nginx.Log("error.log");

  tools::DevServerConfig config;
  config.url = "http://127.0.0.1:" + std::to_string(nginx.Port()) + "/res";
  tools::DevServer check(config);
  ASSERT_TRUE(check.Start());
  auto run = testing_support::RunLauncher({"--persistent", (dir.Path() / "persistent").string(), "--check-server",
                                           check.Address(), "--play-mode", "host", "--timeout", "60",
                                           "--exit-after-enter", "0"});
  if (HasFailure() || run.status != 0) std::cerr << run.err << run.out;
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(run.InOrder({"远端版本号:2", "ReskoHotUpdate.hostServerIP:" + *config.url + "/2", "CheckAndDownload",
                           "设备连接到Wi-Fi或局域网", "EnterGame"}));
  const auto access = nginx.Log("access.log");
  EXPECT_NE(access.find("GET /res/version.txt"), std::string::npos) << access;
  EXPECT_NE(access.find(".bundle"), std::string::npos) << access;
  EXPECT_EQ(access.find(" 404 "), std::string::npos) << access;
}

}  // namespace
