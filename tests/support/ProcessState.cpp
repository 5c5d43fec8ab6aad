/*
 * Keeps a registry of recorders for process-wide state. Making a StateRecord calls the recorders
 * its scope selects and stores the restore each one returns; ending it runs those restores
 * backwards. The keepers here register themselves from static initialisers and cover the
 * environment, the working folder and a running engine.
 */
#include "support/ProcessState.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "platform/engine/Engine.h"

extern char** environ;

namespace testing_support {

namespace {

struct Kind {
  Layer layer;
  StateScope scope;
  Record record;
};

// Filled by static initialisers, so made on first use.
std::vector<Kind>& Kinds() {
  static std::vector<Kind> kinds;
  return kinds;
}

std::map<std::string, std::string> Environment() {
  std::map<std::string, std::string> variables;
  for (char** entry = environ; *entry; ++entry) {
    const std::string text(*entry);
    const auto equals = text.find('=');
    // Splits at the first '=', so "A=b=c" gives A the value "b=c"; an entry without '=' is left
    // out.
    if (equals != std::string::npos) variables[text.substr(0, equals)] = text.substr(equals + 1);
  }
  return variables;
}

const bool kEnvironment = KeepState(Layer::Engine, StateScope::Test, [] {
  return [saved = Environment()] {
    // A copy, because setenv and unsetenv may change environ while it is being walked.
    const auto now = Environment();
    for (const auto& [name, value] : now)
      if (!saved.count(name)) ::unsetenv(name.c_str());
    for (const auto& [name, value] : saved) {
      const auto it = now.find(name);
      if (it == now.end() || it->second != value) ::setenv(name.c_str(), value.c_str(), 1);
    }
  };
});

const bool kWorkingFolder = KeepState(Layer::Engine, StateScope::Test, [] {
  return [saved = std::filesystem::current_path()] {
    std::error_code ec;
    // If the test deleted its working folder, the lookup fails into ec and gives an empty path;
    // that differs from saved, so the folder is still put back.
    if (std::filesystem::current_path(ec) != saved) std::filesystem::current_path(saved);
  };
});

// An engine cannot be ended from outside its owner; one left running is the test's fault.
const bool kRunningEngine = KeepState(Layer::Engine, StateScope::Test, [] {
  return [saved = platform::engine::Engine::TryCurrent()] {
    if (platform::engine::Engine::TryCurrent() != saved) ADD_FAILURE() << "the test left an engine running";
  };
});

}  // namespace

bool KeepState(Layer layer, StateScope scope, Record record) {
  Kinds().push_back({layer, scope, std::move(record)});
  return true;
}

StateRecord::StateRecord(StateScope scope) {
  std::vector<const Kind*> kinds;
  for (const auto& kind : Kinds())
    if (scope == StateScope::Test || kind.scope == StateScope::Engine) kinds.push_back(&kind);
  // The stable sort keeps registration order within a layer. The pointers reach into Kinds(), so a
  // recorder must not register another kind while it runs.
  std::stable_sort(kinds.begin(), kinds.end(), [](const Kind* a, const Kind* b) { return a->layer < b->layer; });
  for (const Kind* kind : kinds) restores_.push_back(kind->record());
}

StateRecord::~StateRecord() {
  for (auto it = restores_.rbegin(); it != restores_.rend(); ++it) (*it)();
}

}  // namespace testing_support
