#include "app/Launcher.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <deque>
#include <iostream>
#include <sstream>

#include "app/Watchdog.h"
#include "bindings/Bindings.h"
#include "core/AOTConst.h"
#include "launch/GameLanch.h"
#include "launch/ReskoHotUpdate.h"
#include "platform/engine/Engine.h"
#include "platform/host/HostBridge.h"
#include "platform/ui/Button.h"
#include "platform/ui/Root.h"
#include "platform/ui/TerminalView.h"

namespace app {

namespace fs = std::filesystem;
using platform::engine::Engine;

fs::path DefaultPersistentFolder() {
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) return fs::path(xdg) / "launcher";
  if (const char* home = std::getenv("HOME"); home && *home) return fs::path(home) / ".local" / "share" / "launcher";
  return fs::temp_directory_path() / "launcher";
}

namespace {

// The host activity answers the platform and channel identifiers it was given; it has no SDK configuration.
std::unique_ptr<platform::host::Host> MakeHost(const LauncherOptions& options) {
  auto host = std::make_unique<platform::host::LocalHost>();
  auto activity = std::make_shared<platform::host::LocalObject>();
  activity->On("GetPfid", [pfid = options.pfid](const auto&) { return pfid; });
  activity->On("GetChid", [chid = options.chid](const auto&) { return chid; });
  activity->On("GetMyConfig", [](const auto&) { return std::string(); });
  host->Class(platform::host::kPlayerClass).SetStatic("currentActivity", activity);
  return host;
}

// A typed answer as it is compared: without blanks around it, in lower case ("Y", " yes" as "y", "yes").
std::string Answered(std::string_view line) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
  while (!line.empty() && blank(line.front())) line.remove_prefix(1);
  while (!line.empty() && blank(line.back())) line.remove_suffix(1);
  std::string answer(line);
  for (char& c : answer) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return answer;
}

// Whether standard input is the terminal that `out` (standard output) draws on, echoing typed lines there.
bool InputEchoesOnOutput() {
  struct stat in {}, out {};
  termios mode{};
  return ::isatty(STDIN_FILENO) == 1 && ::tcgetattr(STDIN_FILENO, &mode) == 0 && (mode.c_lflag & ECHO) &&
         ::fstat(STDIN_FILENO, &in) == 0 && ::fstat(STDOUT_FILENO, &out) == 0 && in.st_rdev == out.st_rdev;
}

// Answers the message tip: from the flag, or from a line typed on standard input ("y" confirms, "n" cancels).
class TipAnswerer {
 public:
  // `terminalView`: the view drawn in place on the terminal where the answer is typed, or null.
  TipAnswerer(Answer answer, platform::ui::TerminalView* terminalView) : answer_(answer), view_(terminalView) {}

  void Frame(std::ostream& say) {
    auto& root = platform::ui::Root::Instance();
    // Either button tells that the tip is open: a damaged window may lack one of them.
    const bool open = root.FindButton("btnConfirm") || root.FindButton("btnCancel");
    // A line typed on the view's terminal is echoed below its block: read it as it comes, so the view knows
    // (in the foreground only: a background job that reads its terminal is stopped).
    if (open || (view_ && ::tcgetpgrp(STDIN_FILENO) == ::getpgrp())) ReadLines();
    if (!open) {
      if (asked_ && view_) view_->SetNote({});
      asked_ = gaveUp_ = false;
      return;
    }
    if (answer_ == Answer::Confirm || answer_ == Answer::Cancel) {
      const bool confirm = answer_ == Answer::Confirm;
      const char* button = confirm ? "btnConfirm" : "btnCancel";
      if (root.FindButton(button)) {
        say << "launcher: answering the message: " << (confirm ? "confirm" : "cancel") << std::endl;
        root.ClickButton(button);
      } else if (!gaveUp_) {
        say << "launcher: the message has no " << (confirm ? "confirm" : "cancel") << " button (" << button
            << ") to answer --answer " << (confirm ? "confirm" : "cancel") << " with; it stays open" << std::endl;
        gaveUp_ = true;
      }
      return;
    }
    if (!asked_) {
      say << "launcher: the message waits for an answer: type y and Enter to confirm, n to cancel" << std::endl;
      Tell({});
      asked_ = true;
    }
    if (!typed_.empty()) {
      const std::string typed = std::move(typed_.front());
      typed_.pop_front();
      const bool yes = typed == "y" || typed == "yes";
      if (!yes && typed != "n" && typed != "no") {
        say << "launcher: y or n" << std::endl;
        Tell("y or n.");
      } else if (!Click(yes ? "btnConfirm" : "btnCancel")) {
        say << "launcher: the message has no " << (yes ? "confirm" : "cancel") << " button" << std::endl;
        Tell(yes ? "The message has no confirm button." : "The message has no cancel button.");
      }
    } else if (eof_ && !gaveUp_) {
      // Nothing more can be typed: waiting would never end, so the message ends as its cancel button would.
      say << "launcher: nobody can answer the message: standard input has ended (pass --answer confirm or "
             "--answer cancel to answer it without a keyboard); cancelling it"
          << std::endl;
      gaveUp_ = true;
      Click("btnCancel");
    }
  }

 private:
  // The log may be elsewhere: the person at the terminal reads how to answer, after `reply` to the last
  // answer, below the window.
  void Tell(const std::string& reply) {
    const std::string ask = "Type y and Enter to confirm, n to cancel.";
    if (view_) view_->SetNote(reply.empty() ? ask : reply + " " + ask);
  }

  // The answer is taken: how to answer goes with the tip, in the same redraw, not after it. A tip still open
  // afterwards, or opened again by the button's action, is a new question.
  bool Click(const char* button) {
    auto& root = platform::ui::Root::Instance();
    if (!root.FindButton(button)) return false;
    if (view_) view_->SetNote({});
    asked_ = false;
    return root.ClickButton(button);
  }

  // Takes the whole lines on standard input, and the unfinished last one at its end; never waits.
  void ReadLines() {
    pollfd in{STDIN_FILENO, POLLIN, 0};
    while (!eof_ && ::poll(&in, 1, 0) > 0 && (in.revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL))) {
      char c;
      const ssize_t n = (in.revents & POLLNVAL) ? 0 : ::read(STDIN_FILENO, &c, 1);
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) break;
      if (n <= 0) {
        eof_ = true;
        if (pending_.empty()) break;
        c = '\n';
      } else if (c == '\n' && view_) {
        view_->LineWrittenBelow(pending_);  // echoed with its line break; a last line without one is not
      }
      if (c == '\n') {
        std::string line = std::move(pending_);
        pending_.clear();
        typed_.push_back(Answered(line));
        continue;
      }
      pending_ += c;
    }
  }

  Answer answer_;
  platform::ui::TerminalView* view_;
  bool asked_ = false;
  bool gaveUp_ = false;
  bool eof_ = false;
  std::string pending_;
  std::deque<std::string> typed_;
};

// What the immediate-mode overlays drew in the last pass, in short: "FPS" for the frame-rate label, then
// each button's text ("FPS [ ShowError ] [ Clear ]"); empty when nothing was drawn.
std::string OverlaySummary(const platform::engine::Gui& gui) {
  std::string summary;
  bool fps = false;
  for (auto& command : gui.LastPass()) {
    if (command.kind == platform::engine::DrawKind::Label && command.text.rfind("FPS:", 0) == 0) fps = true;
    if (command.kind == platform::engine::DrawKind::Button) summary += " [ " + command.text + " ]";
  }
  return fps ? "FPS" + summary : (summary.empty() ? summary : summary.substr(1));
}

// Why a file cannot be made in `folder` (the system's reason), or empty when one can.
std::string WriteProblem(const fs::path& folder) {
  const fs::path probe = folder / (".launcher-write-test-" + std::to_string(::getpid()));
  const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return std::generic_category().message(errno);
  ::close(fd);
  if (::unlink(probe.c_str()) != 0) return std::generic_category().message(errno);
  return {};
}

std::string GaveUpLine(double seconds) {
  std::ostringstream line;
  line << "launcher: gave up after " << seconds << " s";
  return line.str();
}

bool GameEntered(const Engine& engine) {
  for (auto& object : engine.Objects()) {
    if (!object->IsBeingDestroyed() && object->Name() == "GameApp") return true;
  }
  return false;
}

}  // namespace

int RunLauncher(const LauncherOptions& options, LaunchReport* report) {
  std::ostringstream discard;
  std::ostream& say = options.log ? *options.log : discard;
  std::error_code ec;
  fs::create_directories(options.persistent, ec);
  if (ec) {
    say << "launcher: cannot make the persistent data folder " << options.persistent << ": " << ec.message()
              << "\n";
    return kExitUsage;
  }
  // The road keeps its cache there; one it cannot write would retry the manifest for ever.
  if (auto problem = WriteProblem(options.persistent); !problem.empty()) {
    say << "launcher: cannot write in the persistent data folder " << options.persistent << ": " << problem << "\n";
    return kExitUsage;
  }

  AOTConst::debugMode = options.build == BuildKind::Debug;
  AOTConst::testApk = options.build == BuildKind::Test;
  if (!options.checkServer.empty()) {
    switch (options.build) {
      case BuildKind::Release: AOTConst::releaseCheckServer = options.checkServer; break;
      case BuildKind::Debug: AOTConst::debugCheckServer = options.checkServer; break;
      case BuildKind::Test: AOTConst::testCheckServer = options.checkServer; break;
    }
  }
  if (!options.resourceRoot.empty()) ReskoHotUpdate::hostServerIP = options.resourceRoot;
  platform::host::Bridge::SetHost(options.noHost ? nullptr : MakeHost(options));

  platform::engine::EngineConfig config;
  config.builtinResources = options.builtin;
  config.persistentDataPath = options.persistent;
  config.dataPath = options.builtin.parent_path();
  config.webServerAddress = options.webRoot;
  config.version = options.version;
  config.platform = options.platform;
  config.logStream = options.log;
  // What the engine's failure sink and log subscribers reach outlives it: its end may still log (the game
  // logic's finalizers run as it ends).
  bool roadFailed = false;
  std::optional<platform::ui::TerminalView> view;
  Engine engine(config);
  // The services the downloaded game logic reaches, ready before the road loads it.
  Bindings::Install();
  engine.App().internetReachability = options.network;

  // The road runs as tasks that nobody awaits: a failure that reaches the scheduler ends it.
  engine.Tasks().SetFailureSink([&engine, &roadFailed](std::exception_ptr error) {
    engine.GetLog().Exception(error);
    roadFailed = true;
  });
  // Routines on components report their failures as exception lines.
  engine.GetLog().Subscribe([&roadFailed](const std::string&, const std::string&, platform::engine::LogType type) {
    if (type == platform::engine::LogType::Exception) roadFailed = true;
  });

  // The first scene: one object with the launcher, set as the sample scene sets it.
  auto& launcherObject = engine.CreateGameObject("GameLanch");
  auto& launcher = launcherObject.AddComponent<GameLanch>();
  launcher.PlayMode = options.playMode;
  launcher.defaultWidth = options.designWidth;
  launcher.defaultHeight = options.designHeight;

  // The update window in the terminal: redrawn in place on a terminal, as plain lines otherwise. In place
  // only when the log lines go elsewhere: lines written between two redraws would be drawn over. With both
  // on one terminal the window's changes are lines among the log's.
  const bool inPlace = options.view == &std::cout && platform::ui::TerminalView::IsTerminal(stdout) &&
                       !(options.log == &std::cerr && platform::ui::TerminalView::IsTerminal(stderr));
  if (options.view) {
    // The width as it is now at each redraw: the terminal may be resized at any time.
    view.emplace(*options.view, inPlace, [] { return platform::ui::TerminalView::Columns(stdout); });
    // The game's own interface text, drawn through the immediate-mode interface, shows after the window.
    view->ShowInterfacePass(&engine.GetGui());
    // Also drawn at every log line, so that the window's lines keep their place among the log's.
    engine.GetLog().Subscribe([&](const std::string&, const std::string&, platform::engine::LogType) {
      view->Frame(engine.GetTime().RealtimeSinceStartup());
    });
  }
  TipAnswerer answerer(options.answer,
                       view && inPlace && options.answer == Answer::Ask && InputEchoesOnOutput() ? &*view : nullptr);

  int status = kExitQuit;
  bool quitFromMessage = false;
  const std::int64_t firstFrame = engine.GetTime().FrameCount();
  const double firstFrameAt = engine.GetTime().RealtimeSinceStartup();
  std::optional<double> enteredAt;
  std::string overlays;
  // Game logic that never returns keeps the frames below from ending the run: the watchdog ends it then.
  std::optional<Watchdog> watchdog;
  if (options.timeout || options.exitAfterEnter) watchdog.emplace(engine.GetLog(), say);
  if (options.timeout) watchdog->Arm(*options.timeout - firstFrameAt, GaveUpLine(*options.timeout), kExitTimeout);
  // The watchdog stays armed: the rest of the frame may still be game logic that never returns.
  const auto end = [&](int with) {
    status = with;
    engine.App().Quit();
  };
  engine.AddService(platform::engine::FramePhase::Assets, [&] {
    const double now = engine.GetTime().RealtimeSinceStartup();
    // An answer first, so that the redraw shows what it did. Only a message's buttons quit from the answer.
    const bool quitBefore = engine.App().QuitRequested();
    answerer.Frame(say);
    if (!quitBefore && engine.App().QuitRequested()) quitFromMessage = true;
    if (view) view->Frame(now);
    if (auto summary = OverlaySummary(engine.GetGui()); summary != overlays) {
      overlays = std::move(summary);
      say << "launcher: overlays: " << overlays << std::endl;
    }
    if (!enteredAt && GameEntered(engine)) {
      enteredAt = now;
      if (report) *report = {true, engine.GetTime().FrameCount() - firstFrame, now - firstFrameAt};
      say << "launcher: entered the game after " << engine.GetTime().FrameCount() - firstFrame << " frames, "
          << static_cast<long long>((now - firstFrameAt) * 1000) << " ms from the first frame" << std::endl;
      if (watchdog) watchdog->Disarm();  // the time-out no longer applies
      if (options.exitAfterEnter) {
        std::ostringstream line;
        line << "launcher: quitting " << *options.exitAfterEnter << " s after the game was entered";
        watchdog->Arm(*options.exitAfterEnter, line.str(), kExitEntered);
      }
    }
    if (engine.App().QuitRequested()) return;
    if (enteredAt) {
      if (options.exitAfterEnter && now - *enteredAt >= *options.exitAfterEnter) end(kExitEntered);
      return;
    }
    if (roadFailed) {
      say << "launcher: the start-up road ended by an exception" << std::endl;
      end(kExitRoadFailed);
    } else if (options.timeout && now >= *options.timeout) {
      say << GaveUpLine(*options.timeout) << std::endl;
      end(kExitTimeout);
    }
  });

  if (options.paced) {
    engine.Run();
  } else {
    while (!engine.App().QuitRequested()) engine.RunFrame();
  }
  // A quit that no flag asked for: from a message (whenever it came), else after the game was entered.
  if (status == kExitQuit && enteredAt && !quitFromMessage) status = kExitEntered;
  platform::host::Bridge::SetHost(nullptr);
  return status;
}

}  // namespace app
