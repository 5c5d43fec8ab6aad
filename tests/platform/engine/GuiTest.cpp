// The immediate-mode interface: recorded passes, clicks delivered by button text, scroll input, nesting.
#include <gtest/gtest.h>

#include "platform/engine/Engine.h"
#include "platform/engine/Errors.h"
#include "support/EngineRig.h"

using namespace platform::engine;
using testing_support::EngineRig;

namespace {

// Makes one interface pass with a known set of calls: a space, a button, and a window holding a
// scroll view with a label. The panel stores the rectangle and scroll position it gets back and
// passes them in again, so its state lasts from pass to pass.
struct Panel : Component {
  int okClicks = 0;
  Vector2 scroll;
  Rect rect{1, 2, 3, 4};
  void OnGuiPass() {
    Gui& gui = GetGameObject().GetEngine().GetGui();
    gui.Space(10);
    if (gui.Button("OK")) ++okClicks;
    rect = gui.Window(7, rect, [&](int) {
      scroll = gui.BeginScrollView(scroll, false, true, {GuiLayoutOption::Height(50)});
      GuiStyle style;
      style.fontSize = 12;
      gui.Label("inside", style);
      gui.EndScrollView();
    }, "Title");
  }
};

TEST(GuiTest, EachPassRecordsItsCallsInOrderWithTheirNesting) {
  EngineRig rig;
  rig.Engine().CreateGameObject().AddComponent<Panel>();
  rig.Step();
  const auto& pass = rig.Engine().GetGui().LastPass();
  // Seven calls, since the window and the scroll view each record a begin and an end.
  ASSERT_EQ(pass.size(), 7u);
  EXPECT_EQ(pass[0].kind, DrawKind::Space);
  EXPECT_EQ(pass[0].amount, 10);
  EXPECT_EQ(pass[1].kind, DrawKind::Button);
  EXPECT_FALSE(pass[1].clicked);
  EXPECT_EQ(pass[2].kind, DrawKind::BeginWindow);
  EXPECT_EQ(pass[2].text, "Title");
  EXPECT_EQ(pass[2].id, 7);
  EXPECT_EQ(pass[2].rect, (Rect{1, 2, 3, 4}));
  EXPECT_EQ(pass[3].kind, DrawKind::BeginScrollView);
  EXPECT_TRUE(pass[3].alwaysShowVertical);
  EXPECT_FALSE(pass[3].alwaysShowHorizontal);
  EXPECT_EQ(pass[4].text, "inside");
  // Two levels deep: inside the window and inside its scroll view.
  EXPECT_EQ(pass[4].depth, 2);
  EXPECT_EQ(pass[4].style.fontSize, 12);
  EXPECT_EQ(pass[6].kind, DrawKind::EndWindow);
  EXPECT_EQ(rig.Engine().GetGui().Texts(DrawKind::Label), std::vector<std::string>{"inside"});
}

TEST(GuiTest, AQueuedClickReachesTheButtonWithItsTextInTheNextPassOnly) {
  EngineRig rig;
  auto& panel = rig.Engine().CreateGameObject().AddComponent<Panel>();
  rig.Step();
  rig.Engine().GetGui().Click("OK");
  rig.Engine().GetGui().Click("Nobody");
  // Queuing a click runs nothing by itself; the button reports it when the next pass draws it.
  EXPECT_EQ(panel.okClicks, 0);
  rig.Step();
  EXPECT_EQ(panel.okClicks, 1);
  EXPECT_TRUE(rig.Engine().GetGui().LastPass()[1].clicked);
  rig.Step(3);
  EXPECT_EQ(panel.okClicks, 1);  // consumed, and the unmatched click was dropped
}

TEST(GuiTest, AQueuedScrollIsWhatTheNextScrollViewReturns) {
  EngineRig rig;
  auto& panel = rig.Engine().CreateGameObject().AddComponent<Panel>();
  // Queued before any pass has run, so the very first scroll view picks it up.
  rig.Engine().GetGui().ScrollTo({0, 120});
  rig.Step();
  EXPECT_EQ(panel.scroll, (Vector2{0, 120}));
  rig.Step();
  // Nothing is queued any more; the view returns the position the panel handed in.
  EXPECT_EQ(panel.scroll, (Vector2{0, 120}));  // kept by the caller
}

// No frame is stepped, so the interface exists but no pass is open.
TEST(GuiTest, CallsOutsideAPassAreRefused) {
  EngineRig rig;
  EXPECT_THROW(rig.Engine().GetGui().Button("OK"), InvalidOperationError);
  EXPECT_THROW(rig.Engine().GetGui().Space(1), InvalidOperationError);
}

}  // namespace
