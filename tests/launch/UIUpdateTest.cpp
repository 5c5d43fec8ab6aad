/*
 * Drives the update window on the shipped interface package with fake fonts and reads back what it
 * shows, through its children and through a captured terminal view. SetProgress takes a mode, a
 * step text and two numbers, and the tests follow these into the title, the bar and the number
 * beside it. The prompts share one tip with a confirm and a cancel button, so each prompt has to
 * replace the text and handlers of the one before. A window binds its children when it is shown,
 * which is why the content pane is set before Show. The first total a window is given stays with
 * it, so tests on totals make a new window instead of using the shared instance.
 */
#include "launch/UIUpdate.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "fakes/FakeSystemFonts.h"
#include "platform/engine/TextAsset.h"
#include "platform/ui/Root.h"
#include "platform/ui/TerminalView.h"
#include "platform/ui/UIPackage.h"
#include "support/EngineRig.h"

using platform::ui::Button;
using platform::ui::Container;
using platform::ui::ProgressBar;
using platform::ui::TerminalView;
using platform::ui::TextField;
using platform::ui::UIPackage;
using Type = UIUpdate::ProgressLoadingType;

namespace {

class UIUpdateTest : public ::testing::Test {
 protected:
  testing_support::EngineRig rig{{.builtinResources = LAUNCHER_SOURCE_DIR "/content/builtin"}};
  // Members are initialised in the order they are declared, so `rig` has to stand above this line:
  // the fonts are installed into its engine.
  testing_support::FakeSystemFonts& fonts = testing_support::InstallFakeFonts(rig.Engine());
  std::vector<std::string> opened;

  void SetUp() override {
    ASSERT_NE(UIPackage::AddPackage("UIUpdate/UIUpdate"), nullptr);
    // Addresses are recorded instead of opened, so a test can compare them and no browser starts.
    rig.Engine().App().SetUrlOpener([this](const std::string& url) { opened.push_back(url); });
  }

  // A window of its own, as Instance makes one, so that each keeps its own first total.
  static std::unique_ptr<UIUpdate> FreshWindow(const std::string& package = "UIUpdate") {
    auto window = std::make_unique<UIUpdate>();
    // Ownership moves from the created object through `release` to the pane and then to the
    // window. The cast is unchecked, so the package's component "UIUpdate" has to be a Container.
    std::unique_ptr<Container> pane(static_cast<Container*>(UIPackage::CreateObject(package, "UIUpdate").release()));
    window->SetContentPane(std::move(pane));
    window->Show();
    return window;
  }
  template <class T>
  static T& Child(UIUpdate& window, const char* name) {
    return *window.ContentPane()->GetChild(name)->As<T>();
  }
  // Reads the text whether or not the field is visible, which lets tests look at numbers that the
  // window keeps hidden.
  static std::string Number(UIUpdate& window) { return Child<TextField>(window, "txtProgress").Text(); }
  static double Bar(UIUpdate& window) { return Child<ProgressBar>(window, "progress").Value(); }
  bool Quit() { return rig.Engine().App().QuitRequested(); }
};

TEST_F(UIUpdateTest, TheFirstReadMakesAndShowsTheWindowOverTheWholeRoot) {
  UIUpdate& window = UIUpdate::Instance();
  EXPECT_EQ(&UIUpdate::Instance(), &window);
  ASSERT_EQ(platform::ui::Root::Instance().Windows().size(), 1u);
  EXPECT_EQ(platform::ui::Root::Instance().Windows()[0].Get(), &window);
  EXPECT_EQ(window.Width(), platform::ui::Root::Instance().Width());
  EXPECT_EQ(window.Height(), platform::ui::Root::Instance().Height());
  // The package lays out the bar, the number and the tip hidden; nothing shows until the first step text.
  EXPECT_TRUE(TerminalView::Capture().Texts().empty());
  // The window logs an error for each child it cannot bind, so 0 shows that the shipped package
  // has them all.
  EXPECT_EQ(rig.Count(platform::engine::LogType::Error), 0u);
}

TEST_F(UIUpdateTest, TheStepTextsOfTheStartUpRoadShowTheirTextAlone) {
  UIUpdate& window = UIUpdate::Instance();
  const std::vector<std::pair<int, std::string_view>> road = {
      {20, UIUpdate::desVykInit},       {30, UIUpdate::desSeverVersion}, {40, UIUpdate::desVykInitPackage},
      {50, UIUpdate::desVykGetVersion}, {60, UIUpdate::desVykReqManifest}, {65, UIUpdate::desVykAddFont},
      {70, UIUpdate::desVykUpdate}};
  for (auto [percent, text] : road) {
    // In Simple mode the third argument is the percentage itself and the total is passed as 0.
    window.SetProgress(Type::Simple, text, percent, 0, false);
    EXPECT_EQ(TerminalView::Capture().Texts(), std::vector<std::string>{std::string(text)});
    EXPECT_EQ(Bar(window), percent);  // set, but hidden
  }
  EXPECT_EQ(UIUpdate::desVykInit, "正在初始化······");
  EXPECT_EQ(UIUpdate::desUpdate, "正在更新中······");
}

TEST_F(UIUpdateTest, OnlyTheDownloadTextShowsTheBarAndTheNumberInBothModes) {
  auto window = FreshWindow();
  window->SetProgress(Type::Simple, UIUpdate::desUpdate, 40, 0, false);
  auto model = TerminalView::Capture();
  ASSERT_NE(model.Find("progress"), nullptr);
  EXPECT_EQ(model.Find("progress")->value, 40);
  ASSERT_NE(model.Find("txtProgress"), nullptr);
  // Simple mode puts nothing between the slash and the percent sign, so the text is "40/%" and not
  // "40%".
  EXPECT_EQ(model.Find("txtProgress")->text, "40/%");

  window->SetProgress(Type::Size, UIUpdate::desUpdate, 3670016, 52428800, false);
  model = TerminalView::Capture();
  // 3670016 of 52428800 bytes is 3.5 of 50 MiB, or 7 percent. The terminal bar has 30 cells, and 7
  // percent of 30 is 2.1, so two are filled.
  EXPECT_FLOAT_EQ(static_cast<float>(model.Find("progress")->value), 7.0f);
  EXPECT_EQ(model.Find("txtProgress")->text, "3.50/50M");
  // The bar and the number sit on one row, beside each other.
  EXPECT_EQ(TerminalView::Lines(model).back(), "[##----------------------------]  3.50/50M");

  // A new window, since the first one already holds 50 MiB as its total. The bar goes to 100 / 200
  // = 50 percent although it is hidden, and 200 bytes are too few to show in MiB.
  auto other = FreshWindow();
  other->SetProgress(Type::Size, UIUpdate::desVykInit, 100, 200, false);
  EXPECT_EQ(Bar(*other), 50);
  EXPECT_EQ(Number(*other), "0.00/0M");
  EXPECT_FALSE(Child<ProgressBar>(*other, "progress").Visible());
  EXPECT_FALSE(Child<TextField>(*other, "txtProgress").Visible());
}

// Each call is one change of the window: a plain view writes every step text and every state of the bar
// with its own number, though no frame passes between the calls.
TEST_F(UIUpdateTest, EachCallIsOneChangeSoAPlainViewWritesEveryStepWithTheBarBesideItsNumber) {
  std::ostringstream out;
  // Made before the window, so that it is there to see the first change.
  TerminalView view(out, false);
  UIUpdate& window = UIUpdate::Instance();
  window.SetProgress(Type::Simple, UIUpdate::desVykAddFont, 65, 0, false);
  window.SetProgress(Type::Size, UIUpdate::desUpdate, 0, 4194304, false);
  window.SetProgress(Type::Size, UIUpdate::desUpdate, 2097152, 4194304, false);
  window.SetProgress(Type::Size, UIUpdate::desUpdate, 4194304, 4194304, false);
  view.Frame(0);
  std::vector<std::string> lines;
  std::istringstream in(out.str());
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  // The download text stands once, although three calls pass it: only what changed is written. The
  // halfway line has 2097152 / 4194304 = 50 percent, so 15 of the 30 cells are filled.
  EXPECT_EQ(lines, (std::vector<std::string>{"正在加载字体······", "正在更新中······", "[------------------------------]  0.00/4M",
                                             "[###############---------------]  2.00/4M",
                                             "[##############################]  4.00/4M"}));
}

TEST_F(UIUpdateTest, TheTotalInMiBIsRoundedToTwoPlacesWithHalvesToEvenThenCut) {
  // 1043333 bytes are just under 0.995 MiB, round to 0.99 and are cut to 0. 1046000 bytes are
  // about 0.998 MiB, round to 1.00 and give 1. Cutting without rounding would give 0 for both.
  const std::vector<std::pair<std::int64_t, std::string>> cases = {
      {500000, "0.00/0M"}, {1043333, "0.00/0M"}, {1046000, "0.00/1M"}, {5242879, "0.00/5M"}, {0, "0.00/0M"}};
  for (auto& [total, shown] : cases) {
    // Each case needs its own window, because a window keeps the first total it was given.
    auto window = FreshWindow();
    window->SetProgress(Type::Size, UIUpdate::desUpdate, 0, total, false);
    EXPECT_EQ(Number(*window), shown) << total;
    EXPECT_EQ(Bar(*window), 0) << total;  // a total of 0 leaves the bar empty
  }
}

TEST_F(UIUpdateTest, TheFirstTotalStaysAfterTheSlashWhileTheBarUsesTheTotalPassed) {
  auto window = FreshWindow();
  window->SetProgress(Type::Size, UIUpdate::desUpdate, 0, 10485760, false);
  // The reset flag is set here and still does not clear the stored total: the text keeps 10M while
  // the bar shows 10485760 / 20971520 = 50 percent.
  window->SetProgress(Type::Size, UIUpdate::desUpdate, 10485760, 20971520, true);
  EXPECT_EQ(Number(*window), "10.00/10M");
  EXPECT_EQ(Bar(*window), 50);
  window->SetProgress(Type::Size, UIUpdate::desUpdate, 131072, 20971520, false);
  EXPECT_EQ(Number(*window), "0.12/10M");  // 0.125 MiB: an exact half goes to the even digit
}

TEST_F(UIUpdateTest, AChangeOfModeOrAResetEmptiesTheBarAndTheSameModeKeepsIt) {
  auto window = FreshWindow();
  auto& bar = Child<ProgressBar>(*window, "progress");
  window->SetProgress(Type::Simple, UIUpdate::desUpdate, 40, 0, false);
  window->SetProgress(Type::None, UIUpdate::desUpdate, 0, 0, false);
  EXPECT_EQ(bar.Value(), 0);  // None after Simple
  // Written to the bar directly, so that the next call has a value to keep or to lose; a call in
  // None mode sets none of its own.
  bar.SetValue(30);
  window->SetProgress(Type::None, UIUpdate::desInit, 0, 0, false);
  EXPECT_EQ(bar.Value(), 30);
  window->SetProgress(Type::None, UIUpdate::desInit, 0, 0, true);
  EXPECT_EQ(bar.Value(), 0);
  // The game-logic loader's call hides the bar again.
  window->SetProgress(Type::Simple, UIUpdate::desLoadAOT, 0, 0, true);
  EXPECT_FALSE(bar.Visible());
  EXPECT_EQ(TerminalView::Capture().Texts(), std::vector<std::string>{"正在补充元数据······"});
}

TEST_F(UIUpdateTest, ShowExitWithoutAnActionQuitsFromBothButtons) {
  // A request to quit stays set once made, so each button gets an engine of its own; otherwise the
  // second pass would succeed without its click.
  for (const char* button : {"btnConfirm", "btnCancel"}) {
    testing_support::EngineRig own{{.builtinResources = LAUNCHER_SOURCE_DIR "/content/builtin"}};
    testing_support::InstallFakeFonts(own.Engine());
    auto window = FreshWindow();
    window->ShowExit("SendPostRequest post url Error");
    // The prompt's text comes first, then the labels of the confirm and cancel buttons.
    EXPECT_EQ(TerminalView::Capture().Texts(), (std::vector<std::string>{"SendPostRequest post url Error", "确定", "取消"}));
    Child<Button>(*window, button).Click();
    EXPECT_TRUE(own.Engine().App().QuitRequested()) << button;
  }
}

TEST_F(UIUpdateTest, ShowExitWithAnActionRunsItOncePerConfirmAndCancelStillQuits) {
  auto window = FreshWindow();
  int runs = 0;
  window->ShowExit("版本号请求失败", [&] { ++runs; });
  ASSERT_TRUE(platform::ui::Root::Instance().ClickButton("确定"));
  EXPECT_EQ(runs, 1);
  EXPECT_FALSE(Quit());
  EXPECT_EQ(TerminalView::Capture().Find("content"), nullptr);  // the tip is closed
  // The tip is closed by now, but Click on the button itself still runs the handler, so closing
  // does not remove it.
  Child<Button>(*window, "btnConfirm").Click();
  EXPECT_EQ(runs, 2);
  Child<Button>(*window, "btnCancel").Click();
  EXPECT_TRUE(Quit());
}

TEST_F(UIUpdateTest, ShowCheckAsksWithTheSizeInTwoPlacesAndConfirmOnlyClosesTheTip) {
  auto window = FreshWindow();
  window->ShowCheck(12.5);
  EXPECT_EQ(Child<TextField>(*window, "content").Text(), "本次更新大小12.50M，确认更新？");
  Child<Button>(*window, "btnConfirm").Click();
  EXPECT_FALSE(Quit());
  EXPECT_FALSE(Child<platform::ui::Group>(*window, "updateTip").Visible());
  // 0.125 lies halfway between 0.12 and 0.13 and goes to the even digit, giving 0.12.
  window->ShowCheck(0.125);
  EXPECT_EQ(Child<TextField>(*window, "content").Text(), "本次更新大小0.12M，确认更新？");
  Child<Button>(*window, "btnCancel").Click();
  EXPECT_TRUE(Quit());
}

TEST_F(UIUpdateTest, ASecondPromptReplacesTheFirstsTextAndHandlers) {
  auto window = FreshWindow();
  int runs = 0;
  window->ShowExit("first", [&] { ++runs; });
  window->ShowForceUpdate("https://example.com/app.apk");
  EXPECT_EQ(Child<TextField>(*window, "content").Text(), "本次需要换包，请点击前往下载");
  // One handler per button shows that the earlier prompt's handler was replaced and not joined by
  // a second one; otherwise the click below would also raise `runs`.
  EXPECT_EQ(Child<Button>(*window, "btnConfirm").ClickHandlerCount(), 1u);
  EXPECT_EQ(Child<Button>(*window, "btnCancel").ClickHandlerCount(), 1u);
  Child<Button>(*window, "btnConfirm").Click();
  EXPECT_EQ(runs, 0);
  EXPECT_EQ(opened, std::vector<std::string>{"https://example.com/app.apk"});
  EXPECT_TRUE(Quit());
}

TEST_F(UIUpdateTest, EveryShowingEmptiesTheBarAndHidesTheTip) {
  auto window = FreshWindow();
  // Puts the bar at 40 and the tip on the screen, so the second showing has both to undo.
  window->SetProgress(Type::Simple, UIUpdate::desUpdate, 40, 0, false);
  window->ShowCheck(1);
  window->Hide();
  window->Show();
  EXPECT_EQ(Bar(*window), 0);
  EXPECT_FALSE(Child<platform::ui::Group>(*window, "updateTip").Visible());
}

TEST_F(UIUpdateTest, AWindowWithoutItsChildrenSaysSoAndStillAnswers) {
  // Adds a package whose window has a usable title, but a text field where the bar should be and
  // nothing else.
  rig.Engine().Builtin().Add("Broken/Broken", std::make_unique<platform::engine::TextAsset>("Broken", [] {
    std::string text = R"({"name": "Broken", "components": {"UIUpdate": {"children": [
        {"name": "title", "kind": "text"}, {"name": "progress", "kind": "text"}]}}})";
    return std::vector<std::uint8_t>(text.begin(), text.end());
  }()));
  ASSERT_NE(UIPackage::AddPackage("Broken/Broken"), nullptr);
  auto window = FreshWindow("Broken");
  const auto errors = rig.Texts(platform::engine::LogType::Error);
  // The five missing children are the number, the tip, its text and its two buttons.
  ASSERT_EQ(errors.size(), 6u);  // "progress" is no bar; five more are missing
  EXPECT_EQ(errors[0], "UIUpdate: the window \"UIUpdate\" has no progress bar \"progress\"; the window goes on without it.");
  // Both calls have to pass over the children that are not there. The title is the one that was
  // bound, so the download text still shows, while the prompt's text has nowhere to go.
  window->SetProgress(Type::Size, UIUpdate::desUpdate, 5, 10, false);
  window->ShowExit("x", nullptr);
  EXPECT_EQ(TerminalView::Capture().Texts(), std::vector<std::string>{"正在更新中······"});
  window->Hide();
  window->Show();  // binding again reports nothing new
  EXPECT_EQ(rig.Texts(platform::engine::LogType::Error).size(), 6u);
}

}  // namespace
