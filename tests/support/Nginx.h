// nginx started on loopback to serve a folder as a real static web server does, for the tests and the
// benchmarks that set the package system against one.
#pragma once
#include <sys/types.h>

#include <filesystem>
#include <string>

namespace testing_support {

// The nginx executable, or an empty path when it is not installed.
std::filesystem::path FindNginx();

// nginx in the foreground, serving `folder` under "/res/" on 127.0.0.1 and a free port, with its
// configuration, logs and temporary files in `dir`; stopped when it goes. Waits (bounded, real I/O) until it
// accepts connections; Running() says whether it does.
class Nginx {
 public:
  Nginx(const std::filesystem::path& exe, const std::filesystem::path& dir, const std::filesystem::path& folder);
  ~Nginx();
  Nginx(const Nginx&) = delete;
  Nginx& operator=(const Nginx&) = delete;

  bool Running() const { return pid_ > 0; }
  int Port() const { return port_; }
  // The text of one of its logs in `dir` ("error.log", "access.log").
  std::string Log(const char* name) const;

 private:
  std::filesystem::path dir_;
  pid_t pid_ = -1;
  int port_ = 0;
};

}  // namespace testing_support
