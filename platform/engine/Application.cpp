/*
 * Names platforms and opens addresses, through the installed opener if there is one, else through
 * xdg-open.
 */
#include "platform/engine/Application.h"

#include <spawn.h>
#include <sys/wait.h>

#include <vector>

extern char** environ;

namespace platform::engine {

const char* ToString(RuntimePlatform p) noexcept {
  switch (p) {
    case RuntimePlatform::Android: return "Android";
    case RuntimePlatform::IPhonePlayer: return "IPhonePlayer";
    // Leaves the switch to share the return below with values outside the enum.
    case RuntimePlatform::Desktop: break;
  }
  return "Desktop";
}

void Application::OpenURL(const std::string& url) {
  if (opener_) {
    opener_(url);
    return;
  }
  // argv, not a command line: the address cannot reach a shell.
  std::string program = "xdg-open";
  std::vector<char*> argv{program.data(), const_cast<char*>(url.c_str()), nullptr};
  pid_t pid = 0;
  // The trailing null in argv marks its end for the spawned program.
  if (posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) == 0) {
    int status = 0;
    waitpid(pid, &status, WNOHANG);
  }
}

}  // namespace platform::engine
