#include "launch/GameLanch.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "core/AOTConst.h"
#include "core/D.h"
#include "core/DebugManager.h"
#include "core/FileHelp.h"
#include "core/SDKUtils.h"
#include "core/TimeMgr.h"
#include "core/show_fps.h"
#include "launch/DllLoad.h"
#include "launch/FontManager.h"
#include "launch/ReskoHotUpdate.h"
#include "launch/ServerJson.h"
#include "launch/UIUpdate.h"
#include "platform/assets/AssetSystem.h"
#include "platform/engine/WebRequest.h"
#include "platform/json/JsonMapper.h"
#include "platform/tasks/Awaiters.h"
#include "platform/ui/FontRegistry.h"
#include "platform/ui/Root.h"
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

// The text without the white space around it.
std::string_view Trimmed(std::string_view text) {
  auto white = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  std::size_t b = 0, e = text.size();
  while (b < e && white(text[b])) ++b;
  while (e > b && white(text[e - 1])) --e;
  return text.substr(b, e - b);
}

// The whole text as a signed 32-bit integer, as the class library's integer parse reads it: white space
// around it and one leading sign allowed, decimal digits only. Empty when it is no such number.
std::optional<int> ParseInt32(std::string_view text) {
  text = Trimmed(text);
  std::size_t b = 0;
  const std::size_t e = text.size();
  bool negative = false;
  if (b < e && (text[b] == '+' || text[b] == '-')) negative = text[b++] == '-';
  if (b == e) return std::nullopt;
  std::int64_t value = 0;
  for (; b < e; ++b) {
    if (text[b] < '0' || text[b] > '9') return std::nullopt;
    value = value * 10 + (text[b] - '0');
    if (value > std::int64_t{INT32_MAX} + 1) return std::nullopt;
  }
  if (negative) value = -value;
  if (!std::in_range<int>(value)) return std::nullopt;
  return static_cast<int>(value);
}

// Seconds between attempts of the check, in scaled frame time.
constexpr double kRetrySeconds = 3.0;

std::string GrayVersionPath() {
  return Engine::Current().App().persistentDataPath.string() + "/gray.txt";
}

}  // namespace

std::string_view VersionFolderName(std::string_view versionText) {
  // A line break after the name (an editor's, or echo's), blanks around it or an editor's byte-order mark can
  // never be part of an address: the root would fetch nothing, for ever.
  if (versionText.starts_with("\xEF\xBB\xBF")) versionText.remove_prefix(3);
  return Trimmed(versionText);
}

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
  auto& log = engine.GetLog();
  log.Error("StartUIUpdate");
  platform::ui::ToolkitSettings::linkUnderline = false;
  platform::ui::Root::Instance().SetContentScaleFactor(defaultWidth, defaultHeight,
                                                       platform::ui::ScreenMatchMode::MatchWidthOrHeight);
  uiUpdatePkg = platform::ui::UIPackage::AddPackage("UIUpdate/UIUpdate");
  auto& window = UIUpdate::Instance();
  auto progress = [&window](std::string_view text, std::int64_t percent) {
    window.SetProgress(UIUpdate::ProgressLoadingType::Simple, text, percent, 0, false);
  };
  progress(UIUpdate::desVykInit, 20);

  const double started = engine.GetTime().RealtimeSinceStartup();
  namespace assets = platform::assets;
  assets::AssetSystem::Initialize();
  assets::AssetSystem::SetOperationTimeSlice(30);
  auto* package = assets::AssetSystem::TryGetPackage("DefaultPackage");
  if (!package) package = &assets::AssetSystem::CreatePackage("DefaultPackage");
  assets::AssetSystem::SetDefaultPackage(*package);
  const auto elapsedMs = static_cast<long long>(std::floor((engine.GetTime().RealtimeSinceStartup() - started) * 1000));
  D::Log("Reskos.Initialize() use " + std::to_string(elapsedMs) + "ms");

  log.Error("ReskoHotUpdate.Instance.Init");
  ReskoHotUpdate::Instance().Init(PlayMode);
  log.Error("ReskoHotUpdate.Instance.InitPackage");
  if (!AOTConst::debugMode) {
    progress(UIUpdate::desSeverVersion, 30);
    co_await SendPostRequest();
  }
  progress(UIUpdate::desVykInitPackage, 40);
  co_await platform::tasks::RunRoutine(ReskoHotUpdate::Instance().InitPackage());
  progress(UIUpdate::desVykGetVersion, 50);
  co_await ReskoHotUpdate::Instance().GetStaticVersion();
  progress(UIUpdate::desVykReqManifest, 60);
  co_await ReskoHotUpdate::Instance().UpdateManifest();
  progress(UIUpdate::desVykAddFont, 65);
  InitUI();

  const bool simulated = PlayMode == assets::PlayMode::EditorSimulation;
  if (!simulated && !AOTConst::debugMode && isOpenUpdate) {
    log.Plain("CheckAndDownload");
    progress(UIUpdate::desVykUpdate, 70);
    co_await CheckAndDownload();
  } else if (!simulated && !AOTConst::debugMode) {
    log.Plain("LoadAOTandStartGame");
    DllLoad::Instance().LoadAOTandStartGame();
  } else {
    DllLoad::Instance().LoadAOTandStartGame();
  }
}

platform::tasks::Task<void> GameLanch::CheckAndDownload() {
  co_await ReskoHotUpdate::Instance().GameHotUpdate([] { DllLoad::Instance().LoadAOTandStartGame(); });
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

platform::tasks::Task<void> GameLanch::SendPostRequest() {
  using platform::engine::WebForm;
  using platform::engine::WebRequest;
  using platform::engine::WebRequestResult;
  auto& log = Engine::Current().GetLog();
  for (;;) {
    // Every value is taken before anything is logged or sent: a failed host look-up ends the check here.
    const std::pair<std::string, std::string> fields[] = {
        {"pfid", SDKUtils::GetPfid()},
        {"chid", SDKUtils::GetChid()},
        {"version", Engine::Current().App().version},
        {"resversion", "1"},
        {"gameVersion", AOTConst::gameVersion.Get()},
    };
    WebForm form;
    for (const auto& [key, value] : fields) {
      form.AddField(key, value);
      log.Plain("SendPostRequest:" + key + ":" + value);
    }
    auto request = WebRequest::Post(AOTConst::postWeb() + "/check_version", form);
    co_await request.Send();
    if (request.Result() != WebRequestResult::Success) {
      log.Error("SendPostRequest error: " + request.Error());
      co_await platform::tasks::Delay{kRetrySeconds};
      continue;
    }
    log.Plain("SendPostRequest success: " + request.Text());
    std::optional<ServerJson> mapped;
    try {
      mapped = platform::json::JsonMapper::ToObject<ServerJson>(request.Text());
    } catch (const platform::json::MappingError& e) {
      log.Error(std::string("SendPostRequest reply is no check reply (") + e.what() + "); asking again in 3 s");
    }
    if (!mapped) {
      // A proxy's or a captive portal's page usually passes: ask again, as after a failed request.
      co_await platform::tasks::Delay{kRetrySeconds};
      continue;
    }
    const ServerJson& reply = *mapped;
    const std::string url = reply.url.value_or("");
    log.Plain("SendPostRequest url:" + url + " ip:" + reply.ip.value_or("") + "  port:" + std::to_string(reply.port) +
              " update:" + (reply.update ? "True" : "False") + " state:" + std::to_string(reply.state) +
              " cdn_version:" + std::to_string(reply.cdn_version));
    if (url.empty()) {
      UIUpdate::Instance().ShowExit("SendPostRequest post url Error", nullptr);
      co_return;
    }
    isIosCheck = reply.state == 0;
    isOpenUpdate = reply.update;
    if (!reply.update) {
      ReskoHotUpdate::hostServerIP = "";
      ReskoHotUpdate::PlayMode = platform::assets::PlayMode::Offline;
    } else {
      if (reply.cdn_version == 0) {
        const std::string address = url + "/version.txt";
        log.Plain("url:" + address);
        auto version = WebRequest::Get(address);
        co_await version.Send();
        bool named = version.Result() == WebRequestResult::Success;
        // The message alone cannot tell a certificate refused from a 404 or a server that is down.
        if (!named) log.Error("version.txt at " + address + " failed: " + version.Error());
        if (named) {
          log.Plain("远端版本号:" + version.Text());
          ReskoHotUpdate::remoteVersion = version.Text();
          const std::string folder(VersionFolderName(version.Text()));
          if (folder.empty()) {
            log.Error("version.txt at " + address + " names no folder; write the resource version folder's name in it");
            named = false;
          } else {
            if (folder != version.Text()) {
              log.Error("version.txt at " + address + " holds more than the folder name \"" + folder +
                        "\" (white space, a line break or a byte-order mark); it is left out (write the name alone)");
            }
            ReskoHotUpdate::hostServerIP = url + "/" + folder;
          }
        }
        if (!named) UIUpdate::Instance().ShowExit("版本号请求失败", nullptr);
      }
      const std::string grayText = GetGrayVersion();
      const auto gray = ParseInt32(grayText);
      if (!gray) log.Error("gray.txt holds \"" + grayText + "\", not a 32-bit integer; no gray version is used");
      if (gray.value_or(0) != 0) {
        ReskoHotUpdate::hostServerIP = url + "/" + std::to_string(*gray);
        log.Plain("灰度版本号:" + std::to_string(*gray));
      }
      log.Plain("服务区设置版本号:" + std::to_string(reply.cdn_version));
      if (reply.cdn_version != 0) ReskoHotUpdate::hostServerIP = url + "/" + std::to_string(reply.cdn_version);
    }
    log.Plain("ReskoHotUpdate.hostServerIP:" + ReskoHotUpdate::hostServerIP);
    co_return;
  }
}
