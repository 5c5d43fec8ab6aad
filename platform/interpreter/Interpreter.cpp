/*
 * Keeps the process's single Lua state, builds its sandbox, and turns Lua errors into ScriptError.
 * State makes the Lua state on first use and installs the sandbox, the engine objects, the script
 * components and then the added libraries. LoadAssembly compiles a text chunk and runs it through
 * ProtectedCall, whose handler adds the traceback that SplitError later separates from the
 * message. The StateLife object tells held references when their state has ended, and Destroy
 * replaces it so that they stay dead when another state is made.
 */
#include "platform/interpreter/Interpreter.h"

#include <algorithm>
#include <iostream>
#include <map>
#include <utility>

#include <lua.hpp>

#include "platform/engine/Engine.h"
#include "platform/interpreter/EngineObjects.h"
#include "platform/interpreter/MetadataImage.h"
#include "platform/interpreter/Running.h"
#include "platform/interpreter/ScriptComponent.h"

namespace platform::interpreter {

namespace {

struct Runtime {
  lua_State* state = nullptr;
  std::shared_ptr<StateLife> life = std::make_shared<StateLife>();
  // A vector, not a map, because libraries are installed in the order they were added. Destroy
  // keeps the list, so the next state gets the same libraries.
  std::vector<std::pair<std::string, Interpreter::Library>> libraries;
  std::map<std::string, std::vector<std::string>> supplemented;
  // The engine the state was made under closes it as it ends, while its services still stand.
  engine::Engine* engine = nullptr;
  // Identifies the step registered with the engine; it has meaning only while engine is set.
  std::uint64_t endStep = 0;
  // Closes a state still open at process exit, such as one made with no engine. The life is marked
  // ended first, so a reference released during lua_close does not call into the closing state.
  ~Runtime() {
    life->state = nullptr;
    if (state) lua_close(state);
  }
};

Runtime& TheRuntime() {
  static Runtime runtime;
  return runtime;
}

// Message handler for lua_pcall. It runs before the stack unwinds, which is why the traceback can
// still show the failing calls.
int Traceback(lua_State* L) {
  const char* message = lua_tostring(L, 1);
  if (!message) {
    // An error may be any Lua value, such as a table: its __tostring is tried first, then a text
    // naming its type.
    if (luaL_callmeta(L, 1, "__tostring") && lua_type(L, -1) == LUA_TSTRING) {
      message = lua_tostring(L, -1);
    } else {
      message = lua_pushfstring(L, "(error object is a %s value)", luaL_typename(L, 1));
    }
  }
  // Level 1 leaves this handler itself out of the traceback.
  luaL_traceback(L, L, message, 1);
  return 1;
}

// Undoes what Traceback joined: "boom\nstack traceback:\n\t..." becomes the message "boom" and a
// traceback starting at "stack traceback:". The + 1 drops the newline between them.
ScriptError SplitError(const std::string& text) {
  static constexpr std::string_view kMark = "\nstack traceback:";
  auto at = text.find(kMark);
  if (at == std::string::npos) return ScriptError(text, {});
  return ScriptError(text.substr(0, at), text.substr(at + 1));
}

// print: every argument's text, tab-separated, as one plain line of the engine log.
int Print(lua_State* L) {
  int n = lua_gettop(L);
  luaL_Buffer b;
  luaL_buffinit(L, &b);
  for (int i = 1; i <= n; ++i) {
    if (i > 1) luaL_addchar(&b, '\t');
    luaL_tolstring(L, i, nullptr);
    // luaL_addvalue pops the string that luaL_tolstring pushed, so the stack is level again before
    // the buffer is next used.
    luaL_addvalue(&b);
  }
  luaL_pushresult(&b);
  std::size_t len = 0;
  const char* text = lua_tolstring(L, -1, &len);
  // With no current engine there is no log, and the line is dropped.
  if (auto* engine = engine::Engine::TryCurrent()) engine->GetLog().Plain(std::string_view(text, len));
  return 0;
}

// load with its mode forced to text, whatever the caller asks for.
int TextOnlyLoad(lua_State* L) {
  // Pads to three arguments so that the mode slot exists: load(s) becomes load(s, nil, "t"). A
  // fourth argument is passed on only if given, because load takes an explicit nil there as the
  // chunk's environment rather than as a request for the globals.
  int n = std::max(lua_gettop(L), 3);
  lua_settop(L, n);
  lua_pushliteral(L, "t");
  lua_replace(L, 3);
  // Upvalue 1 is the base library's own load, captured in OpenSandbox.
  lua_pushvalue(L, lua_upvalueindex(1));
  lua_insert(L, 1);
  lua_call(L, n, LUA_MULTRET);
  // lua_call consumed the function and its arguments, so what remains on the stack is exactly its
  // results.
  return lua_gettop(L);
}

int RefuseRequire(lua_State* L) {
  const char* name = luaL_optstring(L, 1, "?");
  return luaL_error(L, "module '%s' is not available: the game logic cannot load modules", name);
}

void OpenSandbox(lua_State* L) {
  static const luaL_Reg kLibraries[] = {
      {LUA_GNAME, luaopen_base},         {LUA_STRLIBNAME, luaopen_string}, {LUA_TABLIBNAME, luaopen_table},
      {LUA_MATHLIBNAME, luaopen_math},   {LUA_UTF8LIBNAME, luaopen_utf8}, {LUA_COLIBNAME, luaopen_coroutine},
  };
  for (auto& lib : kLibraries) {
    // The last argument also makes the library a global; the copy left on the stack is popped.
    luaL_requiref(L, lib.name, lib.func, 1);
    lua_pop(L, 1);
  }
  // requiref records each library in the loaded table; nothing may reach it once package is gone.
  lua_pushnil(L);
  lua_setfield(L, LUA_REGISTRYINDEX, LUA_LOADED_TABLE);

  lua_pushnil(L);
  lua_setglobal(L, "dofile");
  lua_pushnil(L);
  lua_setglobal(L, "loadfile");
  lua_getglobal(L, "load");
  lua_pushcclosure(L, TextOnlyLoad, 1);
  lua_setglobal(L, "load");
  lua_pushcfunction(L, RefuseRequire);
  lua_setglobal(L, "require");
  lua_pushcfunction(L, Print);
  lua_setglobal(L, "print");
}

}  // namespace

std::string ToString(MetadataResult result) {
  switch (result) {
    case MetadataResult::OK: return "OK";
    case MetadataResult::BadImage: return "BadImage";
    case MetadataResult::UnknownAssembly: return "UnknownAssembly";
    case MetadataResult::AlreadySupplemented: return "AlreadySupplemented";
    case MetadataResult::InvalidMode: return "InvalidMode";
  }
  // Reached only for a value outside the enumeration: 9 gives "9".
  return std::to_string(static_cast<int>(result));
}

const std::vector<std::string>& Interpreter::PrecompiledAssemblies() {
  static const std::vector<std::string> names = {"mscorlib", "System", "System.Core", "Tasks"};
  return names;
}

MetadataResult Interpreter::LoadMetadataForAOTAssembly(std::span<const std::uint8_t> bytes, MetadataMode mode) {
  if (mode != MetadataMode::SuperSet) return MetadataResult::InvalidMode;
  std::string error;
  auto image = ReadMetadataImage(bytes, error);
  if (!image) return MetadataResult::BadImage;
  auto& known = PrecompiledAssemblies();
  if (std::find(known.begin(), known.end(), image->assemblyName) == known.end()) return MetadataResult::UnknownAssembly;
  // try_emplace leaves an existing entry alone, so the first image for an assembly stays until
  // Destroy clears the table.
  auto [it, added] = TheRuntime().supplemented.try_emplace(image->assemblyName, std::move(image->exports));
  return added ? MetadataResult::OK : MetadataResult::AlreadySupplemented;
}

const std::vector<std::string>* Interpreter::SupplementedMetadata(const std::string& assemblyName) {
  auto& table = TheRuntime().supplemented;
  auto it = table.find(assemblyName);
  // The pointer stays valid while other assemblies are added, since map entries do not move, but
  // not past Destroy.
  return it == table.end() ? nullptr : &it->second;
}

void Interpreter::LoadAssembly(std::span<const std::uint8_t> bytes, const std::string& chunkName) {
  lua_State* L = State();
  // The "@" tells Lua to treat the rest as a file name, so errors in chunk "main" read "main:3:
  // ...".
  std::string name = "@" + chunkName;
  if (luaL_loadbufferx(L, reinterpret_cast<const char*>(bytes.data()), bytes.size(), name.c_str(), "t") != LUA_OK) {
    // Copied before the pop, after which Lua may collect the string.
    std::string message = lua_tostring(L, -1) ? lua_tostring(L, -1) : "the game logic could not be loaded";
    lua_pop(L, 1);
    throw ScriptError(message, {});
  }
  const Running running("chunk " + chunkName);
  ProtectedCall(L, 0, 0);
}

void Interpreter::AddLibrary(const std::string& name, Library install) {
  auto& libs = TheRuntime().libraries;
  auto it = std::find_if(libs.begin(), libs.end(), [&](auto& l) { return l.first == name; });
  if (it != libs.end()) {
    // Replacing keeps the original position: adding A, B and then A again still installs A before
    // B.
    it->second = install;
  } else {
    libs.emplace_back(name, install);
  }
  if (HasState()) install(TheRuntime().state);
}

lua_State* Interpreter::State() {
  auto& rt = TheRuntime();
  if (rt.state) return rt.state;
  lua_State* L = luaL_newstate();
  if (!L) throw std::bad_alloc();
  // Recorded before anything is installed, so an installer that calls State gets this state
  // instead of making a second one, and references it takes are alive.
  rt.state = L;
  rt.life->state = L;
  if (auto* engine = engine::Engine::TryCurrent()) {
    rt.engine = engine;
    rt.endStep = engine->AddEndStep([] { Destroy(); });
  }
  OpenSandbox(L);
  InstallEngineObjects(L);
  InstallScriptComponents(L);
  for (auto& [name, install] : rt.libraries) install(L);
  return L;
}

bool Interpreter::HasState() noexcept { return TheRuntime().state != nullptr; }

const std::shared_ptr<StateLife>& Interpreter::Life() { return TheRuntime().life; }

void Interpreter::Destroy() {
  auto& rt = TheRuntime();
  // Comes before the early return, so the metadata goes even when no state was ever made.
  rt.supplemented.clear();
  if (!rt.state) return;
  // Set only while that engine stands: as it ends, its step comes here and clears it.
  if (auto* engine = std::exchange(rt.engine, nullptr)) engine->RemoveEndStep(rt.endStep);
  lua_State* L = std::exchange(rt.state, nullptr);
  // References see the end before the state goes, so that nothing unreferences into a closed state.
  rt.life->state = nullptr;
  // A fresh life for the next state. Reusing the old one would revive old references, whose
  // registry slots would then name unrelated values.
  rt.life = std::make_shared<StateLife>();
  lua_close(L);
}

void Interpreter::ResetForTests() {
  Destroy();
  TheRuntime().libraries.clear();
  ForgetScriptComponents();
}

void Interpreter::ProtectedCall(lua_State* L, int nargs, int nresults) {
  // The index of the function. With five values on the stack and two arguments it is 3; the
  // handler goes in at 3 and moves the function to 4.
  int base = lua_gettop(L) - nargs;
  lua_pushcfunction(L, Traceback);
  lua_insert(L, base);
  int status = lua_pcall(L, nargs, nresults, base);
  // The call has replaced the function and arguments with results or one error value, all above
  // the handler, so its index still holds.
  lua_remove(L, base);
  if (status == LUA_OK) return;
  std::string text = lua_tostring(L, -1) ? lua_tostring(L, -1) : "error in the error handler";
  lua_pop(L, 1);
  throw SplitError(text);
}

void Interpreter::Report(const ScriptError& error) {
  std::string line = "ScriptError: " + error.Message();
  if (auto* engine = engine::Engine::TryCurrent()) {
    engine->GetLog().Write(engine::LogType::Exception, line, error.Traceback());
  } else {
    std::cerr << line << '\n' << error.Traceback() << '\n';
  }
}

}  // namespace platform::interpreter
