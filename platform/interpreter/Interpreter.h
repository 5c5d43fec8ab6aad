// The game-logic interpreter: one sandboxed Lua 5.4 state per process (like the engine), into which the
// downloaded game logic is loaded from bytes, and the metadata table of the application's precompiled
// assemblies, which metadata images supplement. Main thread only.
//
// The sandbox: the base library without dofile and loadfile (load takes text only), string, table, math,
// utf8 and coroutine. No os, io, package or debug library; require refuses every module. print writes to
// the engine log. Chunks are text only: precompiled Lua bytecode is refused, because the VM does not
// verify it.
//
// The system reaches the state through libraries of bindings (AddLibrary); the game logic registers its
// component types with RegisterComponent(typeName, typeTable) (see ScriptComponent.h).
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

struct lua_State;

namespace platform::interpreter {

// How a metadata image applies to its precompiled assembly. Only SuperSet is supported.
enum class MetadataMode : int { Consistent = 0, SuperSet = 1 };

// The result of supplementing metadata; OK is 0.
enum class MetadataResult : int {
  OK = 0,
  BadImage = 1,             // not a whole, undamaged metadata image
  UnknownAssembly = 2,      // the image names no precompiled assembly of this application
  AlreadySupplemented = 3,  // that assembly's metadata was supplemented before
  InvalidMode = 4,          // a mode other than SuperSet
};
// The result's name ("OK", "BadImage", ...); a value outside the enumeration gives its number.
std::string ToString(MetadataResult result);

// An error raised in game logic: its message and the Lua traceback at the point of the error.
class ScriptError : public std::runtime_error {
 public:
  ScriptError(const std::string& message, std::string traceback)
      : std::runtime_error(traceback.empty() ? message : message + "\n" + traceback),
        message_(message), traceback_(std::move(traceback)) {}
  const std::string& Message() const noexcept { return message_; }
  const std::string& Traceback() const noexcept { return traceback_; }

 private:
  std::string message_;
  std::string traceback_;
};

// Tells references into a state whether it still runs; shared by the state and every reference into it.
struct StateLife {
  lua_State* state = nullptr;
};

class Interpreter {
 public:
  using Library = std::function<void(lua_State*)>;

  // The precompiled assemblies of this application: the class library's "mscorlib", "System" and
  // "System.Core" and the task library "Tasks".
  static const std::vector<std::string>& PrecompiledAssemblies();
  // Supplements the metadata of the precompiled assembly that the image names.
  static MetadataResult LoadMetadataForAOTAssembly(std::span<const std::uint8_t> image, MetadataMode mode);
  // The names the supplemented image of `assemblyName` exports; null when none was supplemented.
  static const std::vector<std::string>* SupplementedMetadata(const std::string& assemblyName);

  // Loads game logic from bytes: a text chunk, run at once in the sandbox. Throws ScriptError for
  // precompiled bytecode, a syntax error or an error raised while the chunk runs (with its traceback).
  static void LoadAssembly(std::span<const std::uint8_t> bytes, const std::string& chunkName);

  // Installs `install` into the state now when it runs, and into every state made later, in the order
  // added. A library of the same name replaces the earlier one for later states.
  static void AddLibrary(const std::string& name, Library install);

  // The state, made with the sandbox and the libraries on first use. Made under an engine, it is closed as
  // that engine ends, before the engine's services go, so that finalizers may still call them.
  static lua_State* State();
  static bool HasState() noexcept;
  static const std::shared_ptr<StateLife>& Life();
  // Ends the state: held references go dead, script components stop calling into it. Tests; shutdown.
  static void Destroy();
  // Destroys the state and forgets the libraries and the game logic's component types: for tests, each of
  // which installs its own.
  static void ResetForTests();

  // Calls the function below its `nargs` arguments on top of the stack with a traceback handler.
  // On an error: nothing is left on the stack and a ScriptError is thrown. Otherwise `nresults` results.
  static void ProtectedCall(lua_State* L, int nargs, int nresults);
  // Writes a game-logic error to the engine's error log as an exception with its traceback; the caller
  // goes on.
  static void Report(const ScriptError& error);
};

}  // namespace platform::interpreter
