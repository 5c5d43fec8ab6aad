// The frame-rate overlay: sampling windows of half a second of real time, its label and its rectangle.
#include <gtest/gtest.h>

#include "core/show_fps.h"
#include "support/EngineRig.h"

using namespace platform::engine;
using testing_support::EngineRig;

namespace {

// Gives the text only when exactly one label was drawn. Otherwise it returns the number of labels
// in brackets, which then shows up in the failed comparison.
std::string Label(EngineRig& rig) {
  auto labels = rig.Engine().GetGui().Texts(DrawKind::Label);
  return labels.size() == 1 ? labels[0] : "<" + std::to_string(labels.size()) + " labels>";
}

// Skips the four characters of "FPS:", so "FPS:60.00" gives 60.0.
double Shown(EngineRig& rig) { return std::stod(Label(rig).substr(4)); }

TEST(show_fpsTest, SetsTheTargetFrameRateWhenCreated) {
  EngineRig rig;
  rig.Engine().CreateGameObject().AddComponent<show_fps>();
  EXPECT_EQ(rig.Engine().App().targetFrameRate, 60);
}

TEST(show_fpsTest, DrawsTheLabelAtTheBottomLeftInWhiteSizeFifteen) {
  EngineRig rig;
  rig.Engine().App().screenHeight = 720;
  rig.Engine().CreateGameObject().AddComponent<show_fps>();
  rig.Step();
  EXPECT_EQ(Label(rig), "FPS:0.00");
  const DrawCommand& c = rig.Engine().GetGui().LastPass().at(0);
  EXPECT_TRUE(c.hasRect);
  // The top edge lies 20 above the bottom of the screen: 720 - 20 = 700.
  EXPECT_EQ(c.rect, (Rect{0, 700, 200, 200}));
  EXPECT_EQ(c.style.fontSize, 15);
  EXPECT_EQ(c.style.normal.textColor, (Color{1, 1, 1, 1}));
}

TEST(show_fpsTest, SteadySixtyShowsSixtyAfterTheFirstWindowWhichCountsItsOpeningFrame) {
  EngineRig rig;
  rig.Engine().CreateGameObject().AddComponent<show_fps>();
  // At sixty frames a second, 29 frames last about 0.48 s, which is short of the half-second
  // window, so the label keeps its starting value.
  rig.Step(29);
  EXPECT_EQ(Label(rig), "FPS:0.00");
  rig.Step(3);
  // The opening frame is counted but adds no time, so 31 frames over 30/60 s, for example, would
  // show 62.
  EXPECT_GT(Shown(rig), 60.0);
  EXPECT_LT(Shown(rig), 62.5);
  rig.Step(31);
  EXPECT_EQ(Label(rig), "FPS:60.00");
  rig.Step(300);
  EXPECT_EQ(Label(rig), "FPS:60.00");
}

TEST(show_fpsTest, ALongFrameClosesTheWindowAtOnceOverTheWholeElapsedTime) {
  EngineRig rig;
  rig.Engine().CreateGameObject().AddComponent<show_fps>();
  // This frame's 0.25 s is not part of the window, which therefore lasts 0.125 + 2.0 s.
  rig.Step(1, 0.25);  // opens the window
  rig.Step(1, 0.125);
  rig.Step(1, 2.0);
  EXPECT_EQ(Label(rig), "FPS:" + std::string("1.41"));  // 3 frames over 2.125 s
}

TEST(show_fpsTest, TimeScaleZeroStillShowsTheRenderingRate) {
  EngineRig rig;
  rig.Engine().CreateGameObject().AddComponent<show_fps>();
  // Scaled time now stands still, so a window measured with it would never close and the label
  // would stay at 0.00.
  rig.Engine().GetTime().SetTimeScale(0);
  rig.Step(100);
  EXPECT_EQ(Label(rig), "FPS:60.00");
}

}  // namespace
