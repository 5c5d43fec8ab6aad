// The services as the game logic sees them: statics and fields, component services through Instance,
// errors that reach the Lua caller, and callbacks held while needed and let go when done.
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <lua.hpp>

#include "support/GameLogicPackage.h"
#include "bindings/Bindings.h"
#include "core/AOTConst.h"
#include "core/TimeMgr.h"
#include "launch/DllLoad.h"
#include "launch/GameLanch.h"
#include "launch/UIUpdate.h"
#include "platform/assets/AssetSystem.h"
#include "platform/interpreter/Interpreter.h"
#include "platform/ui/Button.h"
#include "platform/ui/UIPackage.h"
#include "resources/ResMgr.h"

using platform::interpreter::Interpreter;
using platform::interpreter::ScriptError;
using ::testing::HasSubstr;

namespace {

// Gives each test a fresh Lua state with the services installed. The rig is a member, so it exists
// before SetUp and is destroyed after TearDown; finalizers that run as the state closes still find
// an engine.
class BindingsTest : public ::testing::Test {
 protected:
  void SetUp() override { Bindings::Install(); }
  void TearDown() override {
    Interpreter::Destroy();
    platform::assets::AssetSystem::Destroy();
  }

  // Runs the text as a chunk named "Test.lua", the name that error messages carry. Locals end with
  // the chunk, while globals stay for later Run and Global calls until TearDown.
  void Run(const std::string& chunk) {
    Interpreter::LoadAssembly(std::vector<std::uint8_t>(chunk.begin(), chunk.end()), "Test.lua");
  }
  // The global's value as text ("nil" when absent).
  std::string Global(const char* name) {
    lua_State* L = Interpreter::State();
    lua_getglobal(L, name);
    // Copied into a string before the pop, because Lua's pointer holds only while the text is on
    // the stack.
    std::string v = luaL_tolstring(L, -1, nullptr);
    // Two values: the global itself and the text that luaL_tolstring pushed on top of it.
    lua_pop(L, 2);
    return v;
  }
  // A chunk that runs without an error gives "", so a check for part of a message fails when the
  // expected error does not come. Exceptions of other types pass through.
  std::string ErrorOf(const std::string& chunk) {
    try {
      Run(chunk);
    } catch (const ScriptError& e) {
      return e.Message();
    }
    return "";
  }

  testing_support::EngineRig rig;
};

TEST_F(BindingsTest, StaticFieldsReadAndWriteTheSystemsOwn) {
  Run(R"(
    name = AOTConst.hotdllName
    AOTConst.debugMode = true
    names = AOTConst.AOTMetaAssemblyNames
    AOTConst.AOTMetaAssemblyNames = { "A.dll.bytes", names[1] }
    group = GroupName.AudioClipGroup
  )");
  EXPECT_EQ(Global("name"), AOTConst::hotdllName);
  EXPECT_TRUE(AOTConst::debugMode);
  // The chunk took `names` before assigning the new list, so names[1] is the old first entry. Lua
  // counts from 1, and "mscorlib.dll.bytes" therefore ends up second here.
  EXPECT_EQ(AOTConst::AOTMetaAssemblyNames(), (std::vector<std::string>{"A.dll.bytes", "mscorlib.dll.bytes"}));
  EXPECT_EQ(Global("group"), "5");
  EXPECT_THAT(ErrorOf("AOTConst.postWeb = 'x'"), HasSubstr("AOTConst.postWeb cannot be assigned"));
  // A misspelt member raises an error, where a plain Lua table would quietly give nil.
  EXPECT_THAT(ErrorOf("local x = AOTConst.noSuchThing"), HasSubstr("AOTConst has no member 'noSuchThing'"));
}

TEST_F(BindingsTest, TheServicesMetatablesAreLockedAndMixedComparisonsAreSafe) {
  Run(R"(
    locked = getmetatable(ResMgr.Instance) .. getmetatable(ResMgr) .. getmetatable(DataUtils.StringToBytes("x"))
    same = ResMgr.Instance == ResMgr.Instance
    mixed = ResMgr.Instance == DataUtils.StringToBytes("x")
  )");
  // getmetatable returns the "locked" marker in place of the real table. The three parts stand for
  // an instance, a service's own table and a byte array.
  EXPECT_EQ(Global("locked"), "lockedlockedlocked");
  EXPECT_EQ(Global("same"), "true");
  // Comparing values of two different kinds has to give false and not raise an error.
  EXPECT_EQ(Global("mixed"), "false");
  EXPECT_THAT(ErrorOf("setmetatable(ResMgr, {})"), HasSubstr("cannot change a protected metatable"));
}

TEST_F(BindingsTest, ErrorsReachTheLuaCallerWithTheirKindAndLine) {
  // The message is built from the chunk and line, the kind of error and its text, so a script's
  // author can find the faulty call.
  EXPECT_THAT(ErrorOf("FileHelp.GetFileExtension(42)"), HasSubstr("Test.lua:1: BindingError: bad argument #1 (string expected, got number)"));
  // Eleven copies of a five-letter text would make 55 characters; the call must raise an error,
  // not return a shortened text.
  EXPECT_THAT(ErrorOf("StrExt.Format('{0}{0}{0}{0}{0}{0}{0}{0}{0}{0}{0}', 'abcde')"), HasSubstr("ArgumentOutOfRangeError"));
  EXPECT_THAT(ErrorOf("D.LogError(nil)"), HasSubstr("NullReferenceError"));
  // A Lua string is not taken as a byte array, neither as target nor as source; it has to go
  // through StringToBytes first.
  EXPECT_THAT(ErrorOf("DataUtils.CopyBytes('abc', 0, 'abc', 0, 1)"), HasSubstr("byte array expected"));
  // pcall receives the function itself, so the instance is passed by hand where a colon call would
  // add it. It also shows that the script can catch the error.
  Run("ok, err = pcall(DllLoad.Instance.GetAssetData, DllLoad.Instance, 'none')");
  EXPECT_THAT(Global("err"), HasSubstr("KeyNotFoundError: The given key 'none' was not present in the dictionary."));
}

TEST_F(BindingsTest, TextBytesAndFormattingRoundTrip) {
  Run(R"(
    bytes = DataUtils.StringToBytes(" hé ")
    count = #bytes
    back = DataUtils.BytesToString(bytes)
    target = DataUtils.StringToBytes("xxxx")
    DataUtils.CopyBytes(target, 1, DataUtils.StringToBytes("ab"), 0, 2)
    copied = target:ToString()
    formatted = StrExt.Format("{0:000}-{1:.00}-{2}", 7, 1.5, "t")
    local sb = StringBuilder.New(8)
    StringBuilderExtensions.Concat(sb, 255, 4, 16)
    StringBuilderExtensions.ConcatFormat(sb, "/{0}", 2)
    built = sb:ToString()
    info = DataUtils.HttpGetInfo("a=1&b=2").b
  )");
  // Counts bytes, not letters: two blanks, one for "h" and two for "é" in UTF-8 make 5.
  EXPECT_EQ(Global("count"), "5");
  // The blanks at both ends are gone after the way back, though the byte array still held them.
  EXPECT_EQ(Global("back"), "hé");
  // Offsets count from 0, unlike Lua's indexes: two bytes from the start of "ab" go to offset 1 of
  // "xxxx", which gives "xabx".
  EXPECT_EQ(Global("copied"), "xabx");
  EXPECT_EQ(Global("formatted"), "007-1.50-t");
  // 255 in base 16 is FF, filled up to four digits as 00FF; the second call appends "/2" to the
  // same builder.
  EXPECT_EQ(Global("built"), "00FF/2");
  EXPECT_EQ(Global("info"), "2");
}

TEST_F(BindingsTest, AComponentServiceIsReachedThroughInstanceAndAGoneOneIsANullReference) {
  Run("loaded = ResMgr.Instance:IsLoaded('x') sm = SoundMgr.soundPath()");
  EXPECT_EQ(Global("loaded"), "false");
  EXPECT_EQ(Global("sm"), "AudioClipGroup_");
  Run("timeMgr = TimeMgr.Instance");
  // The Lua global `timeMgr` does not keep the component alive. After the step its next call must
  // raise an error that names the service, not touch the destroyed object.
  rig.Engine().Destroy(TimeMgr::Instance().GetGameObject());
  rig.Step();
  EXPECT_THAT(ErrorOf("timeMgr:RemoveAll()"), HasSubstr("NullReferenceError: The TimeMgr has been destroyed."));
}

TEST_F(BindingsTest, ATimersFunctionIsHeldUntilItsLastFireThenLetGo) {
  // The weak table does not keep the functions alive, and the locals are cleared at the end, so
  // from then on the timers are what holds them.
  Run(R"(
    fired, params = 0, {}
    weak = setmetatable({}, { __mode = "v" })
    local once = function(p) fired = fired + 1; params[#params + 1] = p end
    local twice = function() fired = fired + 10 end
    weak.once, weak.twice = once, twice
    TimeMgr.Instance:DelayDo(once, "hello", 0.1)
    TimeMgr.Instance:Repeat(twice, 2, 0.1, 0.1)
    once, twice = nil, nil
  )");
  rig.Advance(1.0);
  // The second collection frees what finalizers released during the first, so a function that is
  // still alive is really held by someone.
  Run("collectgarbage() collectgarbage() alive = (weak.once ~= nil) or (weak.twice ~= nil) first = params[1]");
  // One second covers every fire: `once` adds 1 and `twice` adds 10 two times, which makes 21.
  EXPECT_EQ(Global("fired"), "21");
  EXPECT_EQ(Global("first"), "hello");
  EXPECT_EQ(Global("alive"), "false");
}

TEST_F(BindingsTest, ALoadCallbackIsCalledOnceWithTheAssetAndLetGo) {
  launch_test::Assets assets;
  assets["DatasGroup_note"] = launch_test::Text("note-text");
  launch_test::SetUpGamePackage(rig, assets);
  // The same load is asked for in two ways: a type name as text gives the asset itself, while
  // AssetType.Of gives a handle whose object is read through AssetObject and which the script
  // releases.
  Run(R"(
    weak = setmetatable({}, { __mode = "v" })
    local done = function(asset) text = asset:Text() end
    weak.done = done
    ResMgr.Instance:LoadAssetAsync("DatasGroup_note", "TextAsset", done)
    done = nil
    sync = ResMgr.Instance:LoadAssetSync("DatasGroup_note", "TextAsset"):Name()
    handle = ResMgr.Instance:LoadAssetSync("DatasGroup_note", AssetType.Of("TextAsset"))
    handleText = handle:AssetObject():Text()
    handle:Release()
  )");
  // The callback does not run inside the LoadAssetAsync call; the engine's steps deliver it, and
  // then nothing may hold the function any longer.
  rig.Step(3);
  Run("collectgarbage() collectgarbage() alive = weak.done ~= nil");
  EXPECT_EQ(Global("text"), "note-text");
  EXPECT_EQ(Global("sync"), "DatasGroup_note");
  EXPECT_EQ(Global("handleText"), "note-text");
  EXPECT_EQ(Global("alive"), "false");
  // Releasing the handle does not unload the asset, which stays in the manager's cache.
  EXPECT_TRUE(ResMgr::Instance().IsLoaded("DatasGroup_note"));
}

TEST_F(BindingsTest, TheToolkitsResourceLoaderGivesTheObjectAndItsDestroyMethod) {
  launch_test::Assets assets;
  assets["DatasGroup_note"] = launch_test::Text("note-text");
  launch_test::SetUpGamePackage(rig, assets);
  Run(R"(
    local object, method = GameLanch.Instance:LoadFunc("DatasGroup_note", ".txt", "TextAsset")
    text, how = object:Text(), method
    missing = GameLanch.Instance:LoadFunc("DatasGroup_none", "", "TextAsset")
  )");
  EXPECT_EQ(Global("text"), "note-text");
  EXPECT_EQ(Global("how"), "2") << "None: the toolkit leaves it alone";
  // An asset that does not exist gives nil, so the toolkit's caller sees a missing object and no
  // Lua error.
  EXPECT_EQ(Global("missing"), "nil");
}

TEST(UIUpdateBindingTest, AConfirmActionRunsOnTheClickAndIsLetGoWhenTheNextPromptReplacesIt) {
  // Not built on the fixture, because this rig needs the builtin resources that hold the window.
  // The test therefore installs the bindings and destroys the interpreter itself.
  testing_support::EngineRig rig{{.builtinResources = LAUNCHER_SOURCE_DIR "/content/builtin"}};
  Bindings::Install();
  ASSERT_NE(platform::ui::UIPackage::AddPackage("UIUpdate/UIUpdate"), nullptr);
  auto run = [](const std::string& chunk) {
    Interpreter::LoadAssembly(std::vector<std::uint8_t>(chunk.begin(), chunk.end()), "Test.lua");
  };
  run(R"(
    weak = setmetatable({}, { __mode = "v" })
    local confirm = function() confirmed = true end
    weak.confirm = confirm
    UIUpdate.Instance:ShowExit("go on?", confirm)
    confirm = nil
  )");
  UIUpdate::Instance().ContentPane()->GetChild("btnConfirm")->As<platform::ui::Button>()->Click();
  // The click has run the first function, but the window still holds it. The second ShowExit puts
  // another in its place, and after the collections the weak entry must be empty.
  run("UIUpdate.Instance:ShowExit('again?', function() end) collectgarbage() collectgarbage() alive = weak.confirm ~= nil");
  lua_State* L = Interpreter::State();
  lua_getglobal(L, "confirmed");
  lua_getglobal(L, "alive");
  // `confirmed` was pushed first and lies at -2, with `alive` on top at -1.
  EXPECT_TRUE(lua_toboolean(L, -2));
  EXPECT_FALSE(lua_toboolean(L, -1));
  lua_pop(L, 2);
  Interpreter::Destroy();
}

// The update window's package, public for the game logic: nil before the road adds it.
TEST(GameLanchBindingTest, TheUpdateWindowsPackageIsReadable) {
  testing_support::EngineRig rig{{.builtinResources = LAUNCHER_SOURCE_DIR "/content/builtin"}};
  Bindings::Install();
  auto run = [](const std::string& chunk) {
    Interpreter::LoadAssembly(std::vector<std::uint8_t>(chunk.begin(), chunk.end()), "Test.lua");
  };
  // Read before the assignment below, so that an empty field is seen as nil in Lua, not as an
  // object around a null pointer.
  run("before = GameLanch.Instance.uiUpdatePkg == nil");
  GameLanch::Instance().uiUpdatePkg = platform::ui::UIPackage::AddPackage("UIUpdate/UIUpdate");
  ASSERT_NE(GameLanch::Instance().uiUpdatePkg, nullptr);
  run("local p = GameLanch.Instance.uiUpdatePkg name, path = p:Name(), p:Path()");
  lua_State* L = Interpreter::State();
  // The first entry spells out std::pair so that the list's type can be deduced; the shorter
  // entries then take the same type.
  for (auto [global, want] : {std::pair{"before", "true"}, {"name", "UIUpdate"}, {"path", "UIUpdate/UIUpdate"}}) {
    lua_getglobal(L, global);
    EXPECT_EQ(std::string(luaL_tolstring(L, -1, nullptr)), want) << global;
    lua_pop(L, 2);
  }
  Interpreter::Destroy();
}

TEST(DBindingTest, AFinalizerLogsWhileTheEngineEndsAndACallWithoutAnEngineIsALuaError) {
  auto run = [](const std::string& chunk) {
    Interpreter::LoadAssembly(std::vector<std::uint8_t>(chunk.begin(), chunk.end()), "Test.lua");
  };
  // Declared outside the block, because the lines are read after the rig and its engine are gone.
  std::vector<testing_support::LogLine> lines;
  {
    testing_support::EngineRig rig;
    Bindings::Install();
    run("keep = setmetatable({}, {__gc = function() D.LogError('finalized') end})");
    // Restarting ends the first engine, which closes its Lua state and runs the finalizer; its
    // line must still reach the log the rig records.
    rig.Restart();
    lines = rig.Lines();
  }
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].type, platform::engine::LogType::Error);
  EXPECT_EQ(lines[0].text, "finalized");

  // A state that outlives every engine: its calls, and its finalizers at the close, raise Lua errors.
  Bindings::Install();
  run(R"(
    ok, message = pcall(D.LogError, "late")
    keep = setmetatable({}, {__gc = function() D.LogError("closing") end})
  )");
  lua_State* L = Interpreter::State();
  lua_getglobal(L, "ok");
  lua_getglobal(L, "message");
  EXPECT_FALSE(lua_toboolean(L, -2));
  // Without an engine the service raises an error that pcall catches, and the process goes on.
  EXPECT_THAT(lua_tostring(L, -1), HasSubstr("InvalidOperationError: no engine"));
  lua_pop(L, 2);
  // Closing the state runs the second finalizer, whose call fails for want of an engine. That
  // error must not escape from Destroy.
  Interpreter::Destroy();
}

TEST_F(BindingsTest, GetAssetDataIsAViewOfTheStoredBytes) {
  // The test package holds no metadata files, so the list is emptied to keep the loader from
  // asking for them.
  AOTConst::AOTMetaAssemblyNames().clear();
  launch_test::Assets assets;
  assets["HotGroup_" + AOTConst::hotdllName] = launch_test::Text("local x = 1");
  assets["HotGroup_GameApp"] = launch_test::Template("GameApp", {});
  launch_test::SetUpGamePackage(rig, assets);
  DllLoad::Instance().LoadAOTandStartGame();
  rig.Step(5);
  Run("local b = DllLoad.Instance:GetAssetData(AOTConst.hotdllName) b[1] = string.byte('L') size = #b");
  // "local x = 1" has 11 bytes, and writing one of them does not change the length.
  EXPECT_EQ(Global("size"), "11");
  // Lua's b[1] is index 0 here. The byte written by the script shows up in the loader's own data,
  // which a copy would not allow.
  EXPECT_EQ(DllLoad::Instance().GetAssetData(AOTConst::hotdllName)[0], 'L');
}

}  // namespace
