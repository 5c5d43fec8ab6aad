/*
 * Runs a real engine under a manual clock and gathers its log in memory. Start builds the engine
 * from options whose folders the constructor has already filled in, so Restart can call it again
 * on the same folders, clock and recorded lines. Advance and StepUntil both go through Step, which
 * moves the clock before it runs each frame. The log subscription fills lines_, which the query
 * methods scan.
 */
#include "support/EngineRig.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <cstdlib>

namespace testing_support {

namespace fs = std::filesystem;

TempDir::TempDir() {
  static std::atomic<int> counter{0};
  // The process id keeps parallel test processes apart and the counter keeps folders within one
  // process apart: process 4711 gets launcher-test-4711-0, then launcher-test-4711-1.
  path_ = fs::temp_directory_path() /
          ("launcher-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
  // An earlier process with the same id may have left a folder of this name.
  fs::remove_all(path_);
  fs::create_directories(path_);
}

TempDir::~TempDir() {
  std::error_code ec;
  // A test may have taken write permission from the folder, which would block removing its
  // entries. The error_code overloads keep the destructor from throwing.
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(path_, ec);
}

EngineRig::EngineRig(RigOptions options) : options_(std::move(options)) {
  if (options_.builtinResources.empty()) options_.builtinResources = dir_.Path() / "builtin";
  if (options_.persistentDataPath.empty()) options_.persistentDataPath = dir_.Path() / "persistent";
  fs::create_directories(options_.builtinResources);
  fs::create_directories(options_.persistentDataPath);
  // Must come before Start, which creates an engine of its own that this check would take for an
  // outer one.
  if (!platform::engine::Engine::TryCurrent()) engineState_.emplace(StateScope::Engine);
  Start();
}

EngineRig::~EngineRig() = default;

void EngineRig::Start() {
  platform::engine::EngineConfig config;
  config.clock = &clock_;
  config.builtinResources = options_.builtinResources;
  config.persistentDataPath = options_.persistentDataPath;
  config.dataPath = dir_.Path() / "data";
  config.platform = options_.platform;
  config.logStream = std::getenv("TEST_LOG_TO_STDERR") ? &std::cerr : &stream_;
  engine_ = std::make_unique<platform::engine::Engine>(config);
  engine_->GetLog().Subscribe([this](const std::string& text, const std::string& stack, platform::engine::LogType type) {
    lines_.push_back({type, text, stack});
  });
}

void EngineRig::Restart() {
  // Ends the old engine first; assigning in Start alone would build the new one while the old
  // still ran.
  engine_.reset();
  Start();
}

void EngineRig::Step(int frames) { Step(frames, options_.frameSeconds); }

void EngineRig::Step(int frames, double seconds) {
  for (int i = 0; i < frames; ++i) {
    clock_.Advance(seconds);
    engine_->RunFrame();
  }
}

void EngineRig::Advance(double seconds) {
  // Adding 0.5 rounds to the nearest frame: at 1/60 s per frame, 0.03 s is 1.8 frames, and 2.3
  // truncates to 2.
  const int frames = static_cast<int>(seconds / options_.frameSeconds + 0.5);
  Step(frames < 1 ? 1 : frames);
}

bool EngineRig::StepUntil(const std::function<bool()>& done, double wallSeconds) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::duration<double>(wallSeconds);
  // A condition that already holds runs no frame. The limit counts real time, however far the
  // manual clock moves.
  while (!done()) {
    if (std::chrono::steady_clock::now() > limit) return false;
    Step();
    std::this_thread::yield();
  }
  return true;
}

std::vector<std::string> EngineRig::Texts(platform::engine::LogType type) const {
  std::vector<std::string> out;
  for (auto& l : lines_) {
    if (l.type == type) out.push_back(l.text);
  }
  return out;
}

bool EngineRig::HasLine(const std::string& text) const {
  for (auto& l : lines_) {
    if (l.text == text) return true;
  }
  return false;
}

std::size_t EngineRig::Count(platform::engine::LogType type) const {
  std::size_t n = 0;
  for (auto& l : lines_) n += l.type == type;
  return n;
}

}  // namespace testing_support
