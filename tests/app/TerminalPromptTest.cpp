// The question before a download on carrier data, as the person at the terminal sees it: the launcher on a
// pseudo-terminal with its log in a file, the screen rebuilt from what it writes, the answers typed.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "app/LauncherProcess.h"
#include "support/EngineRig.h"
#include "support/VirtualTerminal.h"
#include "tools/devserver/DevServer.h"

namespace {

using Screen = std::vector<std::string>;

bool Shows(const Screen& screen, const std::string& text) {
  for (const auto& row : screen)
    if (row.find(text) != std::string::npos) return true;
  return false;
}

// The launcher with a pseudo-terminal as its standard input and output, `columns` wide.
class LauncherOnTerminal {
 public:
  LauncherOnTerminal(std::vector<std::string> args, int columns) : terminal_(columns) {
    const std::string exe = LAUNCHER_EXE;
    args.insert(args.begin(), exe);
    const std::string log = (dir_.Path() / "err.txt").string();
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    winsize size{};
    size.ws_col = static_cast<unsigned short>(columns);
    size.ws_row = 40;
    pid_ = ::forkpty(&master_, nullptr, nullptr, &size);
    if (pid_ == 0) {
      // Only what is safe after a fork in a process with threads: the log elsewhere, as a person would run it.
      const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (fd >= 0) ::dup2(fd, STDERR_FILENO);
      ::execv(exe.c_str(), argv.data());
      ::_exit(127);
    }
  }
  ~LauncherOnTerminal() {
    if (::testing::Test::HasFailure()) {
      std::ifstream log(dir_.Path() / "err.txt");
      std::cerr << "--- launcher stderr\n" << log.rdbuf() << "--- screen\n";
      for (const auto& row : terminal_.Screen()) std::cerr << row << "\n";
    }
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) ::close(master_);
  }
  LauncherOnTerminal(const LauncherOnTerminal&) = delete;
  LauncherOnTerminal& operator=(const LauncherOnTerminal&) = delete;

  // Whether a pseudo-terminal was had and the launcher started on it.
  bool Started() const { return pid_ > 0; }
  // The terminal narrows or widens, as a person drags its edge: the launcher learns it from the terminal.
  void Resize(int columns) {
    terminal_.Resize(columns);
    winsize size{};
    size.ws_col = static_cast<unsigned short>(columns);
    size.ws_row = 40;
    ASSERT_EQ(::ioctl(master_, TIOCSWINSZ, &size), 0);
  }
  void Type(const std::string& keys) { ASSERT_EQ(::write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size())); }

  // Reads what the launcher writes, looking at the screen as each redraw has left it, until `done` holds
  // for one (true), or the output ends or 30 s pass (false).
  bool Until(const std::function<bool(const Screen&)>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
      pollfd in{master_, POLLIN, 0};
      if (::poll(&in, 1, 100) <= 0) continue;
      char buffer[4096];
      const ssize_t n = ::read(master_, buffer, sizeof buffer);
      if (n <= 0) {
        // The output ended (the launcher exited): the screen as it was left.
        terminal_.Write(pending_);
        pending_.clear();
        return done(terminal_.Screen());
      }
      pending_.append(buffer, static_cast<std::size_t>(n));
      // A redraw ends by clearing what is left below it: the screen then is one a person sees for a while.
      for (std::size_t end; (end = pending_.find("\x1b[J")) != std::string::npos;) {
        terminal_.Write(std::string_view(pending_).substr(0, end + 3));
        pending_.erase(0, end + 3);
        if (done(terminal_.Screen())) return true;
      }
    }
    return false;
  }

  // The exit status (-1 when killed), after the output has ended.
  int Status() {
    int status = 0;
    if (::waitpid(pid_, &status, 0) != pid_) return -1;
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  testing_support::TempDir dir_;
  testing_support::VirtualTerminal terminal_;
  std::string pending_;
  int master_ = -1;
  pid_t pid_ = -1;
};

// One start on carrier data with a fresh data folder, against the development server.
class TerminalPromptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tools::DevServerConfig config;
    config.resourceFolder = testing_support::SampleServer();
    server_ = std::make_unique<tools::DevServer>(config);
    std::string error;
    ASSERT_TRUE(server_->Start(&error)) << error;
  }
  std::vector<std::string> Args() const {
    return {"--persistent", (data_.Path() / "persistent").string(), "--check-server", server_->Address(), "--network",
            "carrier", "--exit-after-enter", "0", "--timeout", "60"};
  }

  const std::string question = "确认更新？", ask = "Type y and Enter to confirm, n to cancel.";

 private:
  testing_support::TempDir data_;
  std::unique_ptr<tools::DevServer> server_;
};

int Count(const Screen& screen, const std::string& text) {
  return static_cast<int>(
      std::count_if(screen.begin(), screen.end(), [&](const std::string& row) { return row.find(text) != std::string::npos; }));
}

// A wrong answer is told on the screen, not only in the log; the right one takes the question and how to
// answer it away in the same redraw.
TEST_F(TerminalPromptTest, AWrongAnswerIsToldOnTheScreenAndTheAnswerTakesTheNoteWithTheQuestion) {
  LauncherOnTerminal launcher(Args(), 80);
  if (!launcher.Started()) GTEST_SKIP() << "no pseudo-terminal on this machine";
  ASSERT_TRUE(launcher.Until([&](const Screen& s) { return Shows(s, question) && Shows(s, ask); }));

  launcher.Type("maybe\n");
  Screen told;
  ASSERT_TRUE(launcher.Until([&](const Screen& s) {
    told = s;
    return Shows(s, "y or n. " + ask);
  }));
  EXPECT_TRUE(Shows(told, question));
  EXPECT_FALSE(Shows(told, "maybe")) << "the typed line is erased with the old block";

  launcher.Type("y\n");
  int stale = 0;
  launcher.Until([&](const Screen& s) {
    if (!Shows(s, question) && Shows(s, ask)) ++stale;
    return false;
  });
  EXPECT_EQ(stale, 0) << "redraws that showed how to answer a question that had gone";
  EXPECT_EQ(launcher.Status(), 0);
}

// The terminal narrows while the question waits: the window is drawn again at the new width, once, and
// stays one copy through the download, the number beside the bar whole.
TEST_F(TerminalPromptTest, ANarrowedTerminalShowsTheWindowOnceThroughTheDownload) {
  LauncherOnTerminal launcher(Args(), 80);
  if (!launcher.Started()) GTEST_SKIP() << "no pseudo-terminal on this machine";
  ASSERT_TRUE(launcher.Until([&](const Screen& s) { return Shows(s, ask); }));
  launcher.Resize(40);
  EXPECT_TRUE(launcher.Until([&](const Screen& s) { return Shows(s, "Type y and Enter to confirm, n to") && Shows(s, "cancel."); }));
  launcher.Type("y\n");
  int copies = 0, bars = 0;
  Screen last;
  launcher.Until([&](const Screen& s) {
    copies = std::max({copies, Count(s, question), Count(s, "正在更新中······")});
    for (const auto& row : s) {
      if (row.rfind("[", 0) == 0 && row.find("]  ") != std::string::npos) {
        ++bars;
        EXPECT_EQ(row.back(), 'M') << row;
      }
    }
    last = s;
    return false;
  });
  EXPECT_EQ(copies, 1);
  EXPECT_GT(bars, 0) << "the download's bar was drawn";
  EXPECT_EQ(Count(last, question), 0);
  EXPECT_EQ(launcher.Status(), 0);
}

}  // namespace
