// A small rig that runs the engine frame by frame with a clock the test controls, in fresh folders,
// and records every log line. A rig made while no engine runs restores, before its engine ends, the process
// state that holds engine objects (packages, windows, the update driver, the interpreter: ProcessState.h);
// a rig made inside another's lifetime leaves that to the outer one.
#pragma once
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/engine/Engine.h"
#include "support/ProcessState.h"

namespace testing_support {

struct LogLine {
  platform::engine::LogType type;
  std::string text;
  std::string stack;
};

// A fresh temporary folder, removed at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& Path() const noexcept { return path_; }

 private:
  std::filesystem::path path_;
};

struct RigOptions {
  std::filesystem::path builtinResources;  // empty: a fresh folder under the rig's temp folder
  std::filesystem::path persistentDataPath;
  platform::engine::RuntimePlatform platform = platform::engine::RuntimePlatform::Desktop;
  double frameSeconds = 1.0 / 60.0;
};

class EngineRig {
 public:
  explicit EngineRig(RigOptions options = {});
  ~EngineRig();

  platform::engine::Engine& Engine() { return *engine_; }
  platform::engine::ManualClock& Clock() { return clock_; }

  // Runs `frames` frames, each `seconds` long (default: the rig's frame time).
  void Step(int frames = 1);
  void Step(int frames, double seconds);
  // Runs frames of the rig's frame time until `seconds` have passed.
  void Advance(double seconds);
  // Runs frames until `done` holds, for waits on real I/O (network, worker threads); gives up after
  // `wallSeconds` of real time. Returns whether `done` held.
  bool StepUntil(const std::function<bool()>& done, double wallSeconds = 30);

  // Ends the engine and starts a new one on the same folders (a restart of the application).
  void Restart();

  const std::vector<LogLine>& Lines() const { return lines_; }
  std::vector<std::string> Texts(platform::engine::LogType type) const;
  bool HasLine(const std::string& text) const;
  std::size_t Count(platform::engine::LogType type) const;
  void ClearLines() { lines_.clear(); }

  const std::filesystem::path& Root() const { return dir_.Path(); }
  const std::filesystem::path& BuiltinPath() const { return options_.builtinResources; }
  const std::filesystem::path& PersistentPath() const { return options_.persistentDataPath; }

 private:
  void Start();

  TempDir dir_;
  RigOptions options_;
  platform::engine::ManualClock clock_;
  std::ostringstream stream_;
  // Before the engine: it may log as it ends.
  std::vector<LogLine> lines_;
  std::unique_ptr<platform::engine::Engine> engine_;
  // Last: it restores while the engine still runs.
  std::optional<StateRecord> engineState_;
};

}  // namespace testing_support
