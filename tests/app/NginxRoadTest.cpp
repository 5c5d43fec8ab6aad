// The package system against a real static web server: nginx, started by the test on loopback, serves the
// resource folder; the development server answers only the check.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "app/LauncherProcess.h"
#include "support/EngineRig.h"
#include "tools/devserver/DevServer.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

fs::path FindNginx() {
  for (const char* candidate : {"/usr/sbin/nginx", "/usr/local/sbin/nginx", "/usr/bin/nginx"}) {
    if (fs::exists(candidate)) return candidate;
  }
  return {};
}

// A port that was free a moment ago on 127.0.0.1.
int FreePort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  int port = -1;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
    port = ntohs(addr.sin_port);
  ::close(fd);
  return port;
}

bool Accepts(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return ok;
}

// nginx in the foreground, serving `folder` under "/res/" on 127.0.0.1; stopped when it goes.
class Nginx {
 public:
  Nginx(const fs::path& exe, const fs::path& dir, const fs::path& folder) : dir_(dir) {
    for (int attempt = 0; attempt < 3 && pid_ <= 0; ++attempt) {
      port_ = FreePort();
      fs::create_directories(dir / "tmp");
      std::ofstream(dir / "nginx.conf")
          << "daemon off;\nworker_processes 1;\npid " << (dir / "nginx.pid").string() << ";\nerror_log "
          << (dir / "error.log").string() << ";\nevents { worker_connections 64; }\nhttp {\n  access_log "
          << (dir / "access.log").string() << ";\n  client_body_temp_path " << (dir / "tmp").string()
          << ";\n  proxy_temp_path " << (dir / "tmp").string() << ";\n  fastcgi_temp_path " << (dir / "tmp").string()
          << ";\n  uwsgi_temp_path " << (dir / "tmp").string() << ";\n  scgi_temp_path " << (dir / "tmp").string()
          << ";\n  default_type application/octet-stream;\n  server {\n    listen 127.0.0.1:" << port_
          << ";\n    location /res/ { alias " << folder.string() << "/; }\n  }\n}\n";
      std::string e = exe.string(), p = "-p", pv = dir.string(), c = "-c", cv = (dir / "nginx.conf").string();
      std::vector<char*> argv{e.data(), p.data(), pv.data(), c.data(), cv.data(), nullptr};
      pid_t pid = 0;
      if (posix_spawn(&pid, e.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return;
      // Wait for the listening socket (real I/O, bounded); a port taken in the meantime ends nginx at once.
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (std::chrono::steady_clock::now() < until) {
        if (Accepts(port_)) {
          pid_ = pid;
          break;
        }
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) break;
        std::this_thread::yield();
      }
      if (pid_ <= 0 && kill(pid, 0) == 0) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
      }
    }
  }
  ~Nginx() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  bool Running() const { return pid_ > 0; }
  int Port() const { return port_; }
  std::string Log(const char* name) const {
    std::ifstream in(dir_ / name);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

 private:
  fs::path dir_;
  pid_t pid_ = -1;
  int port_ = 0;
};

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
