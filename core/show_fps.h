// The frame-rate overlay of debug builds: counts frames over windows of at least half a second of unscaled
// real time and shows the last measured rate at the bottom left of the screen.
#pragma once
#include "platform/engine/Engine.h"

class show_fps : public platform::engine::Component {
 public:
  show_fps() = default;

 private:
  friend struct platform::engine::Hooks;
  void OnCreate();
  void OnFirstFrame();
  void OnFrame();
  void OnGuiPass();

  float time_delta = 0.5f;
  // Real time stays in double: a float loses the window's resolution after a few hours of running.
  double prev_time = 0;
  float fps = 0;
  int i_frames = 0;
  platform::engine::GuiStyle style;
};
