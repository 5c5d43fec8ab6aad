#include "launch/GameLanch.h"

#include <charconv>
#include <chrono>
#include <cmath>

#include "core/AOTConst.h"
#include "core/D.h"
#include "core/DebugManager.h"
#include "core/FileHelp.h"
#include "core/TimeMgr.h"
#include "core/show_fps.h"
#include "launch/DllLoad.h"
#include "launch/FontManager.h"
#include "platform/assets/AssetSystem.h"
#include "platform/ui/FontRegistry.h"
#include "platform/ui/ToolkitSettings.h"
#include "platform/ui/UIPackage.h"
#include "resources/ResMgr.h"
#include "resources/SoundMgr.h"

using platform::engine::Engine;

namespace {

// A float as the class library's default conversion writes it: the shortest text that reads back to the
// same value, in exponent form ("1E+15", "1E-05") outside [1e-5, 1e15).
std::string FloatText(float value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
  char buffer[64];
  const float magnitude = std::fabs(value);
  if (magnitude == 0 || (magnitude >= 1e-5f && magnitude < 1e15f)) {
    auto end = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed).ptr;
    std::string text(buffer, end);
    return text == "-0" ? "-0" : text;
  }
  auto end = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific).ptr;
  std::string text(buffer, end);  // "1.5e+20" -> "1.5E+20", "1e-07" -> "1E-07"
  auto e = text.find('e');
  std::string mantissa = text.substr(0, e);
  char sign = text[e + 1];
  std::string digits = text.substr(e + 2);
  while (digits.size() > 2 && digits.front() == '0') digits.erase(0, 1);
  return mantissa + "E" + sign + digits;
}

std::string GrayVersionPath() {
  return platform::engine::Engine::Current().App().persistentDataPath.string() + "/gray.txt";
}

}  // namespace

void GameLanch::OnCreate() {
  BehaviourSingleton<GameLanch>::OnCreate();
  auto& engine = Engine::Current();
  auto& log = engine.GetLog();
  auto& app = engine.App();
  log.Error("GameLanch   awake");
  app.targetFrameRate = 60;
  app.runInBackground = true;
  log.Error("GameLanch   QualitySettings.lodBias:" + FloatText(app.lodBias));
  log.Error("当前使用的图形api格式:" + app.graphicsDeviceType);
  app.analyticsEnabled = false;
  app.analyticsDeviceStatsEnabled = false;
  app.analyticsInitializeOnStartup = false;
  app.analyticsLimitUserTracking = false;
  app.performanceReportingEnabled = false;
  auto& object = GetGameObject();
  if (AOTConst::debugMode) {
    object.AddComponent<show_fps>();
    object.AddComponent<DebugManager>();
  }
  object.AddComponent<ResMgr>();
  object.AddComponent<SoundMgr>();
  object.AddComponent<TimeMgr>();
  object.AddComponent<DllLoad>();
  app.sleepTimeout = platform::engine::kSleepNever;
  D::Log("GameLanch 初始化游戏框架");
}

void GameLanch::OnFirstFrame() {
  Engine::Current().GetLog().Error("GameLanch   Start");
  platform::tasks::Forget(GameStart());
}

platform::tasks::Task<void> GameLanch::GameStart() {
  auto& engine = Engine::Current();
  engine.GetLog().Error("StartUIUpdate");

  const double started = engine.GetTime().RealtimeSinceStartup();
  namespace assets = platform::assets;
  assets::AssetSystem::Initialize();
  assets::AssetSystem::SetOperationTimeSlice(30);
  auto* package = assets::AssetSystem::TryGetPackage("DefaultPackage");
  if (!package) package = &assets::AssetSystem::CreatePackage("DefaultPackage");
  assets::AssetSystem::SetDefaultPackage(*package);
  const auto elapsedMs = static_cast<long long>(std::floor((engine.GetTime().RealtimeSinceStartup() - started) * 1000));
  D::Log("Reskos.Initialize() use " + std::to_string(elapsedMs) + "ms");
  co_return;
}

void GameLanch::ShowDebug() {
  if (AOTConst::debugMode) return;
  AOTConst::debugMode = true;
  auto& object = GetGameObject();
  object.AddComponent<show_fps>();
  object.AddComponent<DebugManager>();
}

platform::engine::Ref<platform::engine::Object> GameLanch::LoadFunc(const char* name, const std::string& extension,
                                                                    const platform::assets::AssetType& type,
                                                                    platform::ui::DestroyMethod& method) {
  method = platform::ui::DestroyMethod::None;
  (void)extension;
  auto handle = ResMgr::Instance().LoadAssetSync(name ? name : "", type);
  if (!handle) return nullptr;
  auto object = handle->AssetObject();
  if (!object) return nullptr;
  // The toolkit keeps what it gets and nobody keeps the handle: the hold must outlive the handle object.
  handle->KeepLoaded();
  return object;
}

std::string GameLanch::GetGrayVersion() {
  // An unreadable file is one error line from the Safe read and counts as no gray version.
  auto text = FileHelp::SafeReadAllText(GrayVersionPath());
  if (!text || text->empty()) return "0";
  return *text;
}

void GameLanch::WriteGrayVersionTxt(const std::string& version) {
  (void)FileHelp::SafeWriteAllText(GrayVersionPath(), version);
}

void GameLanch::InitUI() {
  static constexpr const char* kDefaultFont = "HARMONYOS_SANS_SC_MEDIUM";
  platform::ui::ToolkitSettings::defaultFont = kDefaultFont;
  platform::ui::FontRegistry::Register(FontManager::GetFont(kDefaultFont));
  platform::ui::FontRegistry::Register(FontManager::GetFont("shangshouxingchen"));
}
