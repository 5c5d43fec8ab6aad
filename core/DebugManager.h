// The on-screen error console of debug builds: keeps console lines (newest first, the newest 100), collects
// every error and exception the engine logs, and draws a "ShowError" and a "Clear" button and, when switched
// on, a scrollable window with the lines. The lines and both flags are shared by every instance and by D.
#pragma once
#include <string>
#include <vector>

#include "platform/engine/Engine.h"

class DebugManager : public platform::engine::Component {
 public:
  // The console window is shown.
  static inline bool DebugInfo = false;
  // How many times Switch has opened the window.
  static inline int DebugCount = 0;
  // The console lines, newest first.
  static inline std::vector<std::string> errorInfoList;

  // Stored back after every window call.
  platform::engine::Rect errorInfoWindowRect{80, 20, 800, 2000};

  // Enters one line at the top; drops the oldest at 100 lines and empties a list grown past 500.
  static void Log(const std::string& str);
  // Opens (counting, and restarting the list with the count) or closes the window.
  static void Switch();

 private:
  friend struct platform::engine::Hooks;
  void OnCreate();
  void HandleErrorLog(const std::string& logString, const std::string& stackTrace, platform::engine::LogType type);
  void OnGuiPass();
  void DebugErrorWindow(int windowId);

  platform::engine::Vector2 errorInfoPos;
};
