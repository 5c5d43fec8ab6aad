// The process-wide state that tests change (statics, singletons, the host bridge, settings, the environment,
// the working folder), kept so that each test leaves the process as it found it. Each kind of state registers
// how to record it; recording gives back what puts it back. The test main records every kind before each test
// and restores it after; an EngineRig also restores, before its engine ends, the kinds that hold that
// engine's objects. The keepers of a library's state are in tests/support/state/, one file a library, and
// every test binary compiles in the keepers of each library it links.
#pragma once
#include <functional>
#include <tuple>
#include <vector>

namespace testing_support {

// Where a kind of state lives, lowest first. Restores run from the highest down, so that what the
// launcher keeps goes before the platform state it holds (a window before the interface root, a loader's
// handles before their packages, the interpreter before the packages its values hold).
enum class Layer { Engine, Host, Assets, Interpreter, Ui, Core, Resources, Launch };

enum class StateScope {
  Test,    // restored after the test
  Engine,  // restored also when an EngineRig ends, before its engine goes: state that holds engine objects
};

using Restore = std::function<void()>;
using Record = std::function<Restore()>;

// Registers a kind of state, from a keeper's static initialiser. Returns true, for that initialiser.
bool KeepState(Layer layer, StateScope scope, Record record);

// Registers plain values (static fields, a list kept by a function): copies are recorded, and put back
// after the test.
template <class... T>
bool KeepValues(Layer layer, T&... values) {
  return KeepState(layer, StateScope::Test, [&values...] {
    return [&values..., saved = std::tuple<T...>(values...)] { std::tie(values...) = saved; };
  });
}

// Records the registered kinds (every kind, or those of engine scope) and restores them, highest layer
// first, when it ends.
class StateRecord {
 public:
  explicit StateRecord(StateScope scope);
  ~StateRecord();
  StateRecord(const StateRecord&) = delete;
  StateRecord& operator=(const StateRecord&) = delete;

 private:
  std::vector<Restore> restores_;
};

}  // namespace testing_support
