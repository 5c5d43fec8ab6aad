/*
 * OnFrame counts frames and turns each finished window into a rate, which OnGuiPass draws; until
 * the first window closes the label reads 0.00.
 */
#include "core/show_fps.h"

#include <cstdio>

using namespace platform::engine;

void show_fps::OnCreate() { GetGameObject().GetEngine().App().targetFrameRate = 60; }

void show_fps::OnFirstFrame() {
  prev_time = GetGameObject().GetEngine().GetTime().RealtimeSinceStartup();
  style = GuiStyle{};
  style.fontSize = 15;
  style.normal.textColor = Color{1, 1, 1, 1};
}

void show_fps::OnFrame() {
  const Time& time = GetGameObject().GetEngine().GetTime();
  ++i_frames;
  if (time.RealtimeSinceStartup() >= prev_time + time_delta) {
    // Dividing by the time really elapsed, not by time_delta, keeps a late frame from inflating
    // the rate: 31 frames in 0.62 s give 50.
    fps = static_cast<float>(i_frames / (time.RealtimeSinceStartup() - prev_time));
    prev_time = time.RealtimeSinceStartup();
    i_frames = 0;
  }
}

void show_fps::OnGuiPass() {
  Engine& engine = GetGameObject().GetEngine();
  char text[64];
  std::snprintf(text, sizeof text, "FPS:%.2f", static_cast<double>(fps));
  const float top = static_cast<float>(engine.App().screenHeight) - 20;
  engine.GetGui().Label(Rect{0, top, 200, 200}, text, style);
}
