// The game-logic loader: load order and one load at a time, metadata after all loads, entry as "GameApp",
// and where each failure leaves it.
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include "support/GameLogicPackage.h"
#include "core/AOTConst.h"
#include "launch/DllLoad.h"
#include "launch/UIUpdate.h"
#include "platform/ui/TextField.h"
#include "platform/ui/UIPackage.h"
#include "platform/assets/AssetSystem.h"
#include "platform/engine/Errors.h"
#include "platform/interpreter/Interpreter.h"
#include "platform/interpreter/MetadataImage.h"
#include "platform/interpreter/ScriptComponent.h"

using namespace launch_test;
using platform::engine::LogType;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

namespace {

// A Lua chunk that stands for the game logic. It registers the component that the start template
// names, and its print shows when OnCreate runs and what the object is called by then.
const std::string kChunk = R"(
local GameApp = {}
function GameApp:OnCreate() print("created " .. self.gameObject:Name()) end
RegisterComponent("GameApp", GameApp)
)";

std::string Size(const std::vector<std::uint8_t>& bytes) { return "  size:" + std::to_string(bytes.size()); }
// The image must hold the same assembly name and the same single export as the one in the test
// package, or the byte counts in the expected lines would differ.
std::string ImageSize(const char* assembly) {
  return Size(platform::interpreter::WriteMetadataImage({assembly, {std::string(assembly) + ".Export"}}));
}

// Each test lays out a set of assets, lets the loader run over it and then judges the result by
// the log lines, the exceptions and the objects in the engine.
class DllLoadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The metadata result lines are written only in debug mode, and most tests here read them.
    AOTConst::debugMode = true;
    // The loader shows its step in the update window; made here, its lines stay out of the loader's.
    ASSERT_NE(platform::ui::UIPackage::AddPackage("UIUpdate/UIUpdate"), nullptr);
    UIUpdate::Instance();
  }
  void TearDown() override {
    // The asset system and the interpreter are shared by the whole process, so their packages and
    // Lua state would otherwise reach the next test. This runs while rig is still alive.
    platform::assets::AssetSystem::Destroy();
    platform::interpreter::Interpreter::Destroy();
  }

  // Starts the loader on `assets` and runs frames until it has nothing more to do.
  void Run(const Assets& assets) {
    SetUpGamePackage(rig, assets);
    // Drops what the package setup logged, so the collected lines begin with the loader's first
    // request.
    rig.ClearLines();
    DllLoad::Instance().LoadAOTandStartGame();
    // The frames drive the loader's routine. Twenty are enough for the five loads, the supplements
    // and the entry, but a much longer list might need more.
    rig.Step(20);
  }
  // The loader's lines (errors and plain lines), in order.
  std::vector<std::string> Lines() const {
    // Exceptions are left out here and read through Exceptions(), so a test can check the normal
    // lines and the failures apart.
    std::vector<std::string> out;
    for (auto& l : rig.Lines())
      if (l.type == LogType::Error || l.type == LogType::Log) out.push_back(l.text);
    return out;
  }
  // Searching backwards from position 0 can match only at the very start, so a prefix in the
  // middle of a line does not count.
  std::vector<std::string> LinesStartingWith(const std::string& prefix) const {
    std::vector<std::string> out;
    for (auto& l : Lines())
      if (l.rfind(prefix, 0) == 0) out.push_back(l);
    return out;
  }
  // Returns the first object of that name, or null. The engine keeps ownership, so the pointer is
  // valid only as long as the object is.
  platform::engine::GameObject* Find(const std::string& name) {
    for (auto& go : rig.Engine().Objects())
      if (go->Name() == name) return go.get();
    return nullptr;
  }
  std::vector<std::string> Exceptions() const { return rig.Texts(LogType::Exception); }
  // Reads the step shown in the same window that SetUp created. The window must therefore have its
  // content pane before this is called.
  static std::string StepText() {
    return UIUpdate::Instance().ContentPane()->GetChild("title")->As<platform::ui::TextField>()->Text();
  }

  // The built-in content folder supplies the UIUpdate package that SetUp adds.
  testing_support::EngineRig rig{{.builtinResources = LAUNCHER_SOURCE_DIR "/content/builtin"}};
};

TEST_F(DllLoadTest, LoadsTheGameLogicFirstThenTheFourOneAtATimeAndSupplementsAfterAllFive) {
  auto assets = DefaultGame(kChunk);
  SetUpGamePackage(rig, assets);
  rig.ClearLines();
  DllLoad::Instance().LoadAOTandStartGame();
  // Checked before any frame has run: only the first path has been requested, so the loader waits
  // for each load before it starts the next.
  EXPECT_THAT(Lines(), ElementsAre("GetDllPath:HotGroup_GameLogic.dll.bytes")) << "one load in flight";
  EXPECT_EQ(StepText(), "正在补充元数据······");
  rig.Step(20);

  // Each load writes its path before it starts and its size when it is done. "created" comes
  // before "startPrefab  ok", so the script's OnCreate runs while the object is being made. The
  // template's path is asked for a second time after that.
  EXPECT_THAT(Lines(), ElementsAreArray(std::vector<std::string>{
                           "GetDllPath:HotGroup_GameLogic.dll.bytes",
                           "dll:GameLogic.dll.bytes  size:" + std::to_string(kChunk.size()),
                           std::string("GetDllPath:HotGroup_mscorlib.dll.bytes"),
                           "dll:mscorlib.dll.bytes" + ImageSize("mscorlib"),
                           std::string("GetDllPath:HotGroup_System.dll.bytes"),
                           "dll:System.dll.bytes" + ImageSize("System"),
                           std::string("GetDllPath:HotGroup_System.Core.dll.bytes"),
                           "dll:System.Core.dll.bytes" + ImageSize("System.Core"),
                           std::string("GetDllPath:HotGroup_Tasks.dll.bytes"),
                           "dll:Tasks.dll.bytes" + ImageSize("Tasks"),
                           std::string("LoadMetadataForAOTAssembly:mscorlib.dll.bytes. ret:OK"),
                           std::string("LoadMetadataForAOTAssembly:System.dll.bytes. ret:OK"),
                           std::string("LoadMetadataForAOTAssembly:System.Core.dll.bytes. ret:OK"),
                           std::string("LoadMetadataForAOTAssembly:Tasks.dll.bytes. ret:OK"),
                           std::string("GetDllPath:HotGroup_GameApp"),
                           std::string("goHandle.AssetObject   OK"),
                           std::string("EnterGame"),
                           std::string("created GameApp"),
                           std::string("startPrefab  ok"),
                           std::string("GetDllPath:HotGroup_GameApp"),
                       }));
  EXPECT_TRUE(Exceptions().empty());
  auto* app = Find("GameApp");
  ASSERT_NE(app, nullptr);
  EXPECT_NE(app->GetComponent<platform::interpreter::ScriptComponent>(), nullptr);
  EXPECT_NE(platform::interpreter::Interpreter::SupplementedMetadata("Tasks"), nullptr);
}

TEST_F(DllLoadTest, ANameListedTwiceIsLoadedTwiceAndAFailedSupplementGoesOn) {
  auto assets = DefaultGame(kChunk);
  // This text has 20 bytes, the size expected below. It loads like any other text asset and is
  // turned down only when it is supplemented.
  assets["HotGroup_System.dll.bytes"] = Text("not a metadata image");
  // The list is walked as it stands, with no removal of duplicates. The second mscorlib is loaded
  // again and then answered with AlreadySupplemented.
  AOTConst::AOTMetaAssemblyNames() = {"mscorlib.dll.bytes", "System.dll.bytes", "mscorlib.dll.bytes"};
  Run(assets);
  EXPECT_THAT(LinesStartingWith("dll:"), ElementsAre("dll:GameLogic.dll.bytes  size:" + std::to_string(kChunk.size()),
                                                     "dll:mscorlib.dll.bytes" + ImageSize("mscorlib"),
                                                     "dll:System.dll.bytes  size:20",
                                                     "dll:mscorlib.dll.bytes" + ImageSize("mscorlib")));
  EXPECT_THAT(LinesStartingWith("LoadMetadata"),
              ElementsAre("LoadMetadataForAOTAssembly:mscorlib.dll.bytes. ret:OK",
                          "LoadMetadataForAOTAssembly:System.dll.bytes. ret:BadImage",
                          "LoadMetadataForAOTAssembly:mscorlib.dll.bytes. ret:AlreadySupplemented"));
  // Neither BadImage nor AlreadySupplemented stops the routine, so the game is still entered.
  EXPECT_NE(Find("GameApp"), nullptr);
  EXPECT_TRUE(Exceptions().empty());
}

TEST_F(DllLoadTest, AnEmptyMetadataListLoadsOnlyTheGameLogicAndEnters) {
  // With no names in the list, the routine goes from the game logic straight to the entry, and one
  // size line is left.
  AOTConst::AOTMetaAssemblyNames().clear();
  Run(DefaultGame(kChunk));
  EXPECT_EQ(LinesStartingWith("dll:").size(), 1u);
  EXPECT_TRUE(LinesStartingWith("LoadMetadata").empty());
  EXPECT_NE(Find("GameApp"), nullptr);
}

TEST_F(DllLoadTest, ReleaseBuildsWriteNoMetadataLine) {
  // Switched off after SetUp and before the run, because the loader reads it while supplementing.
  AOTConst::debugMode = false;
  auto assets = DefaultGame(kChunk);
  // The image under the Tasks address carries another assembly name. No result line appears for it
  // either, and the entry still follows.
  assets["HotGroup_Tasks.dll.bytes"] = Image("Unknown");
  Run(assets);
  EXPECT_TRUE(LinesStartingWith("LoadMetadata").empty());
  EXPECT_NE(Find("GameApp"), nullptr);
}

TEST_F(DllLoadTest, AnotherStartObjectIsStillNamedGameApp) {
  AOTConst::startGo = "Hero";
  auto assets = DefaultGame(kChunk);
  // Only the Hero template is left, so the loader can succeed only by building the address from
  // startGo.
  assets.erase("HotGroup_GameApp");
  assets["HotGroup_Hero"] = Template("Hero", {"GameApp"});
  Run(assets);
  // The path is asked for once before the load and once after the object is made, just as for the
  // default template.
  EXPECT_EQ(LinesStartingWith("GetDllPath:HotGroup_Hero").size(), 2u);
  EXPECT_NE(Find("GameApp"), nullptr);
  EXPECT_EQ(Find("Hero"), nullptr);
}

// One way to make the System.Core asset unusable: with remove set it is absent, otherwise it is
// present but is a template instead of a text asset.
struct BrokenAssembly {
  const char* name;
  bool remove;
  // Lets the test framework print a case by its name.
  friend void PrintTo(const BrokenAssembly& b, std::ostream* os) { *os << b.name; }
};

class DllLoadBrokenAssemblyTest : public DllLoadTest, public ::testing::WithParamInterface<BrokenAssembly> {};

TEST_P(DllLoadBrokenAssemblyTest, EndsTheRoutineBeforeAnySupplementOrEntry) {
  auto assets = DefaultGame(kChunk);
  if (GetParam().remove) {
    assets.erase("HotGroup_System.Core.dll.bytes");
  } else {
    assets["HotGroup_System.Core.dll.bytes"] = Template("System.Core", {});
  }
  Run(assets);
  ASSERT_EQ(Exceptions().size(), 1u);
  EXPECT_THAT(Exceptions()[0], ::testing::HasSubstr("HotGroup_System.Core.dll.bytes"));
  // System.Core is fourth in line, so GameLogic, mscorlib and System have already written their
  // sizes: three lines.
  EXPECT_EQ(LinesStartingWith("dll:").size(), 3u);
  EXPECT_EQ(Lines().back(), "GetDllPath:HotGroup_System.Core.dll.bytes");
  EXPECT_EQ(Find("GameApp"), nullptr);
  EXPECT_EQ(StepText(), "正在补充元数据······");
  // The game logic's bytes were read first but are handed to the interpreter only after all loads,
  // so a later failure leaves no Lua state behind.
  EXPECT_FALSE(platform::interpreter::Interpreter::HasState()) << "the game logic is not loaded";
  EXPECT_EQ(platform::interpreter::Interpreter::SupplementedMetadata("mscorlib"), nullptr);
  // Bytes stored before the failure stay available through GetAssetData.
  EXPECT_EQ(DllLoad::Instance().GetAssetData("System.dll.bytes").size(),
            platform::interpreter::WriteMetadataImage({"System", {"System.Export"}}).size());
}

// The last argument names each case after its struct, and test names may hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, DllLoadBrokenAssemblyTest,
                         ::testing::Values(BrokenAssembly{"Missing", true}, BrokenAssembly{"NotAText", false}),
                         [](auto& info) { return std::string(info.param.name); });

TEST_F(DllLoadTest, AMissingTemplateWritesItsThreeLinesAndStops) {
  auto assets = DefaultGame(kChunk);
  assets.erase("HotGroup_GameApp");
  Run(assets);
  auto lines = Lines();
  // Guards the step back of four lines from the end, which would leave the vector if fewer had
  // been written.
  ASSERT_GE(lines.size(), 4u);
  // EnterGame is still reached without a template. Compared with a successful run, the second
  // request for the path is absent.
  EXPECT_THAT(std::vector<std::string>(lines.end() - 4, lines.end()),
              ElementsAre("GetDllPath:HotGroup_GameApp", "goHandle.AssetObject==null", "EnterGame", "startPrefab null"));
  EXPECT_EQ(Exceptions().size(), 1u);
}

TEST_F(DllLoadTest, GameLogicThatFailsToLoadEndsTheRoutineBeforeTheEntry) {
  // The chunk does not parse as Lua. Its load comes after the supplements and before the template
  // is requested, so no GameApp path is written.
  Run(DefaultGame("this is not Lua"));
  ASSERT_EQ(Exceptions().size(), 1u);
  EXPECT_THAT(Exceptions()[0], ::testing::HasSubstr("GameLogic.dll.bytes"));
  EXPECT_TRUE(LinesStartingWith("GetDllPath:HotGroup_GameApp").empty());
}

TEST_F(DllLoadTest, GetAssetDataHandsOutTheStoredArrayItself) {
  Run(DefaultGame(kChunk));
  // The reference matters: a copy would leave the stored bytes unchanged, and both the address
  // check and the 'X' check below would fail.
  auto& bytes = DllLoad::Instance().GetAssetData("GameLogic.dll.bytes");
  bytes[0] = 'X';
  EXPECT_EQ(&DllLoad::Instance().GetAssetData("GameLogic.dll.bytes"), &bytes);
  EXPECT_EQ(DllLoad::Instance().GetAssetData("GameLogic.dll.bytes")[0], 'X');
  // An unknown name throws instead of adding an empty entry.
  EXPECT_THROW(DllLoad::Instance().GetAssetData("Unknown.dll.bytes"), platform::engine::KeyNotFoundError);
}

TEST_F(DllLoadTest, EnterGameAgainMakesASecondGameApp) {
  Run(DefaultGame(kChunk));
  // The template stays usable after the routine has ended, and nothing stops a second entry, so
  // each call adds another object.
  DllLoad::Instance().EnterGame();
  int count = 0;
  // The comparison binds tighter than the addition, so each matching object adds 1.
  for (auto& go : rig.Engine().Objects()) count += go->Name() == "GameApp";
  EXPECT_EQ(count, 2);
}

}  // namespace
