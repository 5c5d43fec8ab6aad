/*
 * Runs an nginx process on a loopback port for the lifetime of an Nginx object, serving one folder
 * under /res/. The constructor picks a port, writes a configuration, spawns the server and polls
 * until it accepts connections, with up to three attempts. pid_ is set only once the port accepts,
 * and the destructor relies on that to know whether there is a process to end. A failed start does
 * not throw for that reason alone; it leaves pid_ unset.
 */
#include "support/Nginx.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

// POSIX leaves this declaration to the program; passing it on gives nginx the test's environment.
extern char** environ;

namespace testing_support {

namespace fs = std::filesystem;

namespace {

// A port that was free a moment ago on 127.0.0.1.
int FreePort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  int port = -1;
  // Port 0, left by addr{}, asks the kernel to choose a free port, and getsockname reads it back.
  // Another process may take it after the close, hence the repeated attempts in the constructor.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
    port = ntohs(addr.sin_port);
  ::close(fd);
  return port;
}

// Only connects and sends nothing. A loopback port without a listener refuses at once, so polling
// stays quick.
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

}  // namespace

// Gives the first candidate that exists, or an empty path when there is none.
fs::path FindNginx() {
  for (const char* candidate : {"/usr/sbin/nginx", "/usr/local/sbin/nginx", "/usr/bin/nginx"}) {
    if (fs::exists(candidate)) return candidate;
  }
  return {};
}

Nginx::Nginx(const fs::path& exe, const fs::path& dir, const fs::path& folder) : dir_(dir) {
  for (int attempt = 0; attempt < 3 && pid_ <= 0; ++attempt) {
    port_ = FreePort();
    fs::create_directories(dir / "tmp");
    // "daemon off" keeps nginx as the direct child, so the spawned pid is the one to signal and
    // wait for. Logs and temporary paths stay under dir, away from system folders. With the alias,
    // /res/a/b.txt is read from a/b.txt in folder.
    std::ofstream(dir / "nginx.conf")
        << "daemon off;\nworker_processes 1;\npid " << (dir / "nginx.pid").string() << ";\nerror_log "
        << (dir / "error.log").string() << ";\nevents { worker_connections 64; }\nhttp {\n  access_log "
        << (dir / "access.log").string() << ";\n  client_body_temp_path " << (dir / "tmp").string()
        << ";\n  proxy_temp_path " << (dir / "tmp").string() << ";\n  fastcgi_temp_path " << (dir / "tmp").string()
        << ";\n  uwsgi_temp_path " << (dir / "tmp").string() << ";\n  scgi_temp_path " << (dir / "tmp").string()
        << ";\n  default_type application/octet-stream;\n  server {\n    listen 127.0.0.1:" << port_
        << ";\n    location /res/ { alias " << folder.string() << "/; }\n  }\n}\n";
    // argv needs writable, null-terminated strings, so these locals must live until posix_spawn
    // returns.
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
      // WNOHANG returns 0 while nginx runs and its pid once it has exited, which also reaps it;
      // the next attempt then picks a new port.
      if (waitpid(pid, &status, WNOHANG) == pid) break;
      std::this_thread::yield();
    }
    // Signal 0 only tests whether the process exists. A child still there after ten seconds is
    // ended and reaped before another attempt.
    if (pid_ <= 0 && kill(pid, 0) == 0) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
  }
}

Nginx::~Nginx() {
  // kill with a pid of 0 would signal the test's own process group.
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    // Waiting leaves no zombie and ensures the process has ended before the caller goes on.
    waitpid(pid_, nullptr, 0);
  }
}

// A log that cannot be opened reads as an empty string.
std::string Nginx::Log(const char* name) const {
  std::ifstream in(dir_ / name);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace testing_support
