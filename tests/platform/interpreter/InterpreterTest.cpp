// The game-logic interpreter: the sandbox, text-only chunks, metadata images and their result codes, and
// script components whose hooks call the Lua type (errors logged with a traceback, the engine going on).
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <lua.hpp>

#include "platform/engine/GameObjectTemplate.h"
#include "platform/interpreter/Interpreter.h"
#include "platform/interpreter/MetadataImage.h"
#include "platform/interpreter/ScriptComponent.h"
#include "support/EngineRig.h"

using namespace platform::interpreter;
using platform::engine::LogType;
using ::testing::HasSubstr;

namespace {

std::vector<std::uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

class InterpreterTest : public ::testing::Test {
 protected:
  // The interpreter is shared static state, so without this the Lua globals one test sets would be
  // visible to the next.
  void TearDown() override { Interpreter::Destroy(); }

  // The chunk name becomes the prefix of Lua's error positions; expectations such as "Game.lua:1:"
  // and "Game.lua:7:" depend on it.
  void Load(const std::string& chunk) { Interpreter::LoadAssembly(Bytes(chunk), "Game.lua"); }
  // The message of the error that running `chunk` raises, or "" when it runs.
  std::string ErrorOf(const std::string& chunk) {
    try {
      Load(chunk);
    } catch (const ScriptError& e) {
      return e.Message();
    }
    return "";
  }
  // Reads a global as text. Numbers are converted by lua_tostring, while nil, booleans and tables
  // come back as "(nil)". The text is copied into a std::string before the pop, since Lua
  // guarantees the pointer just while the value is on the stack.
  std::string Global(const char* name) {
    lua_State* L = Interpreter::State();
    lua_getglobal(L, name);
    std::string v = lua_tostring(L, -1) ? lua_tostring(L, -1) : "(nil)";
    lua_pop(L, 1);
    return v;
  }

  testing_support::EngineRig rig;
};

TEST_F(InterpreterTest, TheSandboxHasNoOperatingSystemFileModuleOrDebugAccess) {
  EXPECT_THAT(ErrorOf("os.execute('true')"), HasSubstr("global 'os'"));
  EXPECT_THAT(ErrorOf("io.open('/etc/passwd')"), HasSubstr("global 'io'"));
  // Unlike the other names here, require still exists in the sandbox and answers with its own
  // message; the others are nil globals, so Lua's error names the global.
  EXPECT_THAT(ErrorOf("require('socket.core')"), HasSubstr("module 'socket.core' is not available"));
  EXPECT_THAT(ErrorOf("package.loadlib('x', 'y')"), HasSubstr("global 'package'"));
  EXPECT_THAT(ErrorOf("debug.getregistry()"), HasSubstr("global 'debug'"));
  EXPECT_THAT(ErrorOf("dofile('/tmp/x.lua')"), HasSubstr("global 'dofile'"));
  EXPECT_THAT(ErrorOf("loadfile('/tmp/x.lua')"), HasSubstr("global 'loadfile'"));
  // The libraries that stay must work together: format gives "2", concat gives "a" and
  // utf8.char(65) gives "A", hence "2aA".
  EXPECT_EQ(ErrorOf("x = string.format('%d', math.max(1, 2)) .. table.concat({'a'}) .. utf8.char(65)"), "");
  EXPECT_EQ(Global("x"), "2aA");
}

TEST_F(InterpreterTest, PrecompiledChunksAreRefusedInsideAndOutside) {
  // string.dump is left in the sandbox, so game logic can make bytecode; what has to fail is
  // loading it, from C++ as well as from Lua.
  Load("bytecode = string.dump(function() return 1 end)");
  lua_State* L = Interpreter::State();
  lua_getglobal(L, "bytecode");
  std::size_t n = 0;
  // The length is taken along with the pointer because bytecode holds zero bytes, at which a plain
  // C string would end. The vector copies the bytes before the pop releases them.
  const char* p = lua_tolstring(L, -1, &n);
  std::vector<std::uint8_t> bytecode(p, p + n);
  lua_pop(L, 1);

  try {
    Interpreter::LoadAssembly(bytecode, "Game.luac");
    FAIL() << "a binary chunk was loaded";
  } catch (const ScriptError& e) {
    EXPECT_THAT(e.Message(), HasSubstr("attempt to load a binary chunk"));
  }
  // Mode 'b' asks Lua's load for binary explicitly and is still refused. In Lua the refusal is a
  // nil result plus a message, not a raised error, so Load succeeds and err holds the text.
  Load("f, err = load(bytecode, 'b', 'b')");
  EXPECT_THAT(Global("err"), HasSubstr("attempt to load a binary chunk"));
  // Text chunks still compile from inside Lua; the second pair of parentheses runs the compiled
  // function, which returns 42.
  Load("g = load('return 40 + 2')()");
  EXPECT_EQ(Global("g"), "42");
}

TEST_F(InterpreterTest, AnErrorCarriesItsTracebackAndPrintGoesToTheEngineLog) {
  // The arguments are turned into text and joined by tabs, as in standard Lua, and end up as one
  // log line.
  Load("print('hello', 1, true)");
  EXPECT_TRUE(rig.HasLine("hello\t1\ttrue"));
  try {
    Load("local function inner() error('broken') end\ninner()");
    FAIL();
  } catch (const ScriptError& e) {
    EXPECT_EQ(e.Message(), "Game.lua:1: broken");
    EXPECT_THAT(e.Traceback(), HasSubstr("stack traceback:"));
    // Finding inner in the traceback shows that it was collected where the error arose, before the
    // stack unwound; afterwards that function would no longer be on it.
    EXPECT_THAT(e.Traceback(), HasSubstr("in local 'inner'"));
  }
}

struct MetadataCase {
  const char* name;
  std::vector<std::uint8_t> image;
  MetadataMode mode;
  MetadataResult expected;
};

// Flips one bit at offset 8 and leaves the length alone, so the image has to be rejected for its
// content.
std::vector<std::uint8_t> Damaged() {
  auto b = WriteMetadataImage({"System", {"A"}});
  b[8] ^= 1;
  return b;
}
// Drops just the last byte, the smallest possible truncation; the bytes that remain are all
// correct.
std::vector<std::uint8_t> Truncated() {
  auto b = WriteMetadataImage({"System", {"A"}});
  b.resize(b.size() - 1);
  return b;
}

// Deriving from InterpreterTest gives each case its own engine rig and a destroyed interpreter
// afterwards. Each case supplements mscorlib first and expects OK, so a supplemented set carried
// over from the case before would fail it.
class MetadataTest : public InterpreterTest, public ::testing::WithParamInterface<MetadataCase> {};

TEST_P(MetadataTest, SupplementingGivesItsResultCode) {
  // Puts mscorlib in place for the "Again" case, which supplements the same name a second time. It
  // is an ASSERT because that case would mean nothing if this first call failed.
  ASSERT_EQ(Interpreter::LoadMetadataForAOTAssembly(WriteMetadataImage({"mscorlib", {}}), MetadataMode::SuperSet),
            MetadataResult::OK);
  EXPECT_EQ(Interpreter::LoadMetadataForAOTAssembly(GetParam().image, GetParam().mode), GetParam().expected);
}

// Each failing case breaks one thing. "Unknown" is a well-formed image whose assembly name is not
// accepted, and "Consistent" is a good image with an accepted name, so that the mode alone can be
// refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, MetadataTest,
    ::testing::Values(
        MetadataCase{"Ok", WriteMetadataImage({"System.Core", {"Linq"}}), MetadataMode::SuperSet, MetadataResult::OK},
        MetadataCase{"Again", WriteMetadataImage({"mscorlib", {}}), MetadataMode::SuperSet, MetadataResult::AlreadySupplemented},
        MetadataCase{"Unknown", WriteMetadataImage({"Game", {}}), MetadataMode::SuperSet, MetadataResult::UnknownAssembly},
        MetadataCase{"Garbage", Bytes("GameLogic"), MetadataMode::SuperSet, MetadataResult::BadImage},
        MetadataCase{"Damaged", Damaged(), MetadataMode::SuperSet, MetadataResult::BadImage},
        MetadataCase{"Truncated", Truncated(), MetadataMode::SuperSet, MetadataResult::BadImage},
        MetadataCase{"Consistent", WriteMetadataImage({"System", {}}), MetadataMode::Consistent, MetadataResult::InvalidMode}),
    [](auto& info) { return std::string(info.param.name); });

TEST(MetadataImageTest, RoundTripsAndNamesItsResults) {
  std::string error;
  // On failure the result is empty and the reason is in error, which the assertion below prints.
  auto image = ReadMetadataImage(WriteMetadataImage({"Tasks", {"Task`1", "Delay"}}), error);
  ASSERT_TRUE(image) << error;
  EXPECT_EQ(image->assemblyName, "Tasks");
  EXPECT_EQ(image->exports, (std::vector<std::string>{"Task`1", "Delay"}));
  EXPECT_EQ(ToString(MetadataResult::OK), "OK");
  EXPECT_EQ(ToString(MetadataResult::AlreadySupplemented), "AlreadySupplemented");
}

TEST_F(InterpreterTest, ScriptComponentsCallTheirTypesHooksAndSurviveErrors) {
  Load(R"(
    Counter = {}
    function Counter:OnCreate() created = self.gameObject:Name() .. ":" .. self.step end
    function Counter:OnFirstFrame() started = (started or 0) + 1 end
    function Counter:OnFrame()
      frames = (frames or 0) + 1
      if frames == 2 then error("frame two") end
    end
    function Counter:OnGuiPass() passes = (passes or 0) + 1 end
    RegisterComponent("Counter", Counter)
  )");
  // The template's name becomes the object's name and its "step" property becomes self.step, which
  // gives "Counter:3" in OnCreate.
  platform::engine::GameObjectTemplate tpl(
      "Counter", platform::engine::ParseGameObjectDescription(
                     nlohmann::json::parse(R"({"components": [{"type": "Counter", "properties": {"step": 3}}]})")));
  auto& go = tpl.Instantiate(rig.Engine());
  // OnCreate has already run inside Instantiate, before any frame is stepped.
  EXPECT_EQ(Global("created"), "Counter:3");
  rig.Step(3);
  // OnFirstFrame runs once although three frames pass, and OnFrame and OnGuiPass run in each of
  // them.
  EXPECT_EQ(Global("started"), "1");
  EXPECT_EQ(Global("frames"), "3") << "the error in frame two stopped nothing";
  EXPECT_EQ(Global("passes"), "3");
  auto exceptions = rig.Texts(LogType::Exception);
  ASSERT_EQ(exceptions.size(), 1u);
  EXPECT_THAT(exceptions[0], HasSubstr("Counter.OnFrame: Game.lua:7: frame two"));
  for (auto& l : rig.Lines()) {
    if (l.type == LogType::Exception) {
      EXPECT_THAT(l.stack, HasSubstr("Game.lua:7: in function <Game.lua:5>"));
    }
  }
  EXPECT_NE(go.GetComponent<ScriptComponent>(), nullptr);
}

TEST_F(InterpreterTest, TheGameLogicCannotTakeTheNameOfASystemComponent) {
  struct SystemComponent : platform::engine::Component {};
  // Registering from C++ claims the name for the system; the script's attempt to register it must
  // then raise.
  platform::engine::ComponentRegistry::Register<SystemComponent>("Launcher");
  EXPECT_THAT(ErrorOf("RegisterComponent('Launcher', {})"), HasSubstr("belongs to the system"));
  // A name that the game logic registered itself may be registered again without an error.
  EXPECT_EQ(ErrorOf("RegisterComponent('Mine', {}) RegisterComponent('Mine', {})"), "");
}

TEST_F(InterpreterTest, TheStateClosesAsTheEngineEndsAndItsFinalizersStillReachTheEngine) {
  // The global keeps the table reachable, so its finalizer runs when the state closes. That
  // finalizer prints to the engine log, so the state has to close while the ending engine can
  // still take log lines.
  Load("keep = setmetatable({}, {__gc = function() print('finalized') end})");
  rig.Restart();
  EXPECT_FALSE(Interpreter::HasState());
  EXPECT_TRUE(rig.HasLine("finalized"));
  // Loading creates a state on demand after the old one has gone. The text "nil" comes from Lua's
  // tostring, so it also proves that this chunk ran; an unset global would read "(nil)".
  Load("kept = tostring(keep)");
  EXPECT_EQ(Global("kept"), "nil") << "the next engine gets a fresh state";
}

TEST_F(InterpreterTest, ComponentsOfAnEndedStateStopCallingIntoIt) {
  Load("T = {} function T:OnFrame() n = 1 end RegisterComponent('T', T)");
  auto& go = rig.Engine().CreateGameObject("x");
  platform::engine::ComponentRegistry::AddTo(go, "T", {});
  // The object and its component stay in the engine while the state behind them goes. The two
  // frames that follow would call OnFrame through it if the component did not notice.
  Interpreter::Destroy();
  rig.Step(2);
  EXPECT_TRUE(rig.Texts(LogType::Exception).empty());
}

}  // namespace
