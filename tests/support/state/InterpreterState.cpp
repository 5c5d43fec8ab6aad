// The interpreter's state, its libraries and the game logic's component types.
#include "platform/interpreter/Interpreter.h"
#include "support/ProcessState.h"

namespace testing_support {
namespace {

const bool kInterpreter = KeepState(Layer::Interpreter, StateScope::Engine, [] {
  return [] { platform::interpreter::Interpreter::ResetForTests(); };
});

}  // namespace
}  // namespace testing_support
