#include "core/DebugManager.h"

using namespace platform::engine;

void DebugManager::Log(const std::string& str) {
  if (errorInfoList.size() >= 100) errorInfoList.pop_back();
  // Only lines put into the public list directly can make it this long.
  if (errorInfoList.size() > 500) errorInfoList.clear();
  errorInfoList.insert(errorInfoList.begin(), str);
}

void DebugManager::Switch() {
  DebugInfo = !DebugInfo;
  if (DebugInfo) {
    ++DebugCount;
    errorInfoList.clear();
    errorInfoList.push_back(std::to_string(DebugCount));
  }
}

void DebugManager::OnCreate() {
  // Never unsubscribed; a destroyed console stops listening through the null test.
  Ref<DebugManager> self(this);
  GetGameObject().GetEngine().GetLog().Subscribe(
      [self](const std::string& text, const std::string& stack, LogType type) {
        if (self) self->HandleErrorLog(text, stack, type);
      });
}

void DebugManager::HandleErrorLog(const std::string& logString, const std::string& stackTrace, LogType type) {
  if (type != LogType::Error && type != LogType::Exception) return;
  Log(logString + "\n" + stackTrace + "\n\n");
}

void DebugManager::OnGuiPass() {
  Gui& gui = GetGameObject().GetEngine().GetGui();
  gui.Space(100);
  if (gui.Button("ShowError")) {
    DebugInfo = !DebugInfo;
  } else if (gui.Button("Clear")) {
    errorInfoList.clear();
  }
  if (DebugInfo) {
    errorInfoWindowRect = gui.Window(1, errorInfoWindowRect, [this](int id) { DebugErrorWindow(id); },
                                     "Debug Error Window");
  }
}

void DebugManager::DebugErrorWindow(int /*windowId*/) {
  Gui& gui = GetGameObject().GetEngine().GetGui();
  gui.Skin().verticalScrollbar.fixedWidth = 80;
  gui.Skin().verticalScrollbarThumb.fixedWidth = 80;
  errorInfoPos = gui.BeginScrollView(errorInfoPos, false, true,
                                     {GuiLayoutOption::Width(1000), GuiLayoutOption::Height(600)});
  gui.Space(30);
  gui.BeginVertical();
  for (const auto& line : errorInfoList) {
    GuiStyle style;
    style.fontSize = 18;
    style.normal.textColor = Color{1, 1, 1, 1};
    gui.Label(line, style, {GuiLayoutOption::Width(800)});
  }
  gui.EndVertical();
  gui.EndScrollView();
  gui.Skin().verticalScrollbar.fixedWidth = 0;
  gui.Skin().verticalScrollbarThumb.fixedWidth = 0;
}
