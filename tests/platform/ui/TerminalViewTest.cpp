#include "platform/ui/TerminalView.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "fakes/FakeSystemFonts.h"
#include "platform/ui/Button.h"
#include "platform/ui/Group.h"
#include "platform/ui/ProgressBar.h"
#include "platform/ui/Root.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Window.h"
#include "support/EngineRig.h"
#include "support/VirtualTerminal.h"

using namespace platform::ui;

namespace {

template <class T>
T& Place(Container& pane, const std::string& name, float x, float y, float w, float h) {
  auto widget = std::make_unique<T>();
  widget->SetName(name);
  widget->SetPosition(x, y);
  widget->SetSize(w, h);
  return static_cast<T&>(pane.AddChild(std::move(widget)));
}

class RecordingWindow : public Window {
 public:
  std::vector<std::string> calls;

 protected:
  void OnInit() override { calls.push_back("init"); }
  void OnShown() override { calls.push_back("shown"); }
  void OnHide() override { calls.push_back("hide"); }
};

// A window laid out as the update window is: a step text, a bar with its number beside it, a tip.
class TerminalViewTest : public ::testing::Test {
 protected:
  testing_support::EngineRig rig;
  testing_support::FakeSystemFonts& fonts = testing_support::InstallFakeFonts(rig.Engine());
  RecordingWindow window;
  TextField* title;
  ProgressBar* bar;
  TextField* number;
  Group* tip;
  TextField* message;
  Button* ok;

  void SetUp() override {
    auto pane = std::make_unique<Container>();
    pane->SetName("Main");
    pane->SetSize(800, 600);
    title = &Place<TextField>(*pane, "title", 100, 500, 600, 40);
    bar = &Place<ProgressBar>(*pane, "bar", 100, 552, 400, 20);
    number = &Place<TextField>(*pane, "number", 520, 550, 100, 24);
    tip = &Place<Group>(*pane, "tip", 0, 0, 0, 0);
    message = &Place<TextField>(*pane, "message", 100, 100, 600, 100);
    message->SetText("Sure?");
    ok = &Place<Button>(*pane, "ok", 100, 300, 100, 40);
    ok->SetTitle("OK");
    auto& cancel = Place<Button>(*pane, "cancel", 300, 300, 100, 40);
    for (Widget* w : std::initializer_list<Widget*>{message, ok, &cancel}) w->SetGroup(tip);
    tip->SetVisible(false);
    window.SetContentPane(std::move(pane));
    window.Show();
  }
};

TEST_F(TerminalViewTest, RowsComeFromTheLayoutWithTheNumberBesideTheBar) {
  title->SetText("Loading");
  number->SetText("7/%");
  bar->SetValue(50);
  EXPECT_EQ(TerminalView::Lines(TerminalView::Capture()),
            (std::vector<std::string>{"Loading", "[###############---------------]  7/%"}));
  tip->SetVisible(true);
  auto model = TerminalView::Capture();
  EXPECT_EQ(model.Texts(), (std::vector<std::string>{"Sure?", "OK", "cancel", "Loading", "7/%"}));
  EXPECT_EQ(TerminalView::Lines(model)[1], "[ OK ]  [ cancel ]");
  ASSERT_NE(model.Find("bar"), nullptr);
  EXPECT_EQ(model.Find("bar")->value, 50);
  EXPECT_EQ(title->Font()->Name(), "Arial");  // drawing laid the text out with the default font
}

TEST_F(TerminalViewTest, OnlyVisibleButtonsOfShownWindowsCanBeClickedByTitleOrName) {
  int clicks = 0;
  ok->SetClickHandler([&] { ++clicks; });
  EXPECT_FALSE(Root::Instance().ClickButton("OK"));  // its tip is hidden
  tip->SetVisible(true);
  EXPECT_TRUE(Root::Instance().ClickButton("OK"));
  EXPECT_TRUE(Root::Instance().ClickButton("ok"));
  ok->AddClickHandler([&] { clicks += 10; });
  EXPECT_TRUE(Root::Instance().ClickButton("OK"));
  EXPECT_EQ(clicks, 13);
  window.Hide();
  EXPECT_FALSE(Root::Instance().ClickButton("OK"));
  window.Show();
  EXPECT_EQ(window.calls, (std::vector<std::string>{"init", "shown", "hide", "shown"}));
}

TEST_F(TerminalViewTest, PlainOutputWritesARowOnlyWhenItsTextOrItsWholeNumberChanges) {
  title->SetText("Downloading");
  number->SetText("0B");
  std::ostringstream out;
  TerminalView view(out, false);
  for (int i = 0; i <= 300; ++i) {
    {
      const Root::ChangeBatch change;  // the bar and its number, as the update window sets them
      bar->SetValue(i / 100.0);
      number->SetText(std::to_string(i) + "B");
    }
    view.Frame(i * 0.01);
  }
  title->SetText("Done");
  view.Frame(4);
  view.Frame(5);
  std::vector<std::string> lines;
  std::istringstream in(out.str());
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  EXPECT_EQ(lines, (std::vector<std::string>{"Downloading", "[------------------------------]  0B",
                                             "[------------------------------]  100B", "[#-----------------------------]  200B",
                                             "[#-----------------------------]  300B", "Done"}));
  EXPECT_EQ(out.str().find('\x1b'), std::string::npos);
}

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST_F(TerminalViewTest, PlainOutputWritesEveryTextARowTookEvenWhenReplacedBeforeTheNextFrame) {
  bar->SetVisible(false);
  std::ostringstream out;
  TerminalView view(out, false);
  title->SetText("Loading fonts");
  title->SetText("Loading logic");
  tip->SetVisible(true);  // a tip that comes and goes within one frame
  tip->SetVisible(false);
  title->SetText("Loading fonts");  // a text taken again is written again
  view.Frame(0);
  view.Frame(1);
  EXPECT_EQ(SplitLines(out.str()), (std::vector<std::string>{"Loading fonts", "Loading logic", "Sure?", "[ OK ]  [ cancel ]",
                                                             "Loading fonts"}));
}

// A batch of changes is drawn whole: not at a frame inside it (as a log line written in the middle of one
// draws), and in plain output written before the next batch overwrites it.
TEST_F(TerminalViewTest, ABatchOfChangesIsDrawnWholeAndNeverHalfMade) {
  for (bool terminal : {false, true}) {
    SCOPED_TRACE(terminal ? "terminal" : "plain");
    std::ostringstream out;
    TerminalView view(out, terminal);
    for (int value : {50, 100}) {
      const Root::ChangeBatch change;
      bar->SetValue(value);
      view.Frame(value);
      number->SetText(std::to_string(value) + "B");
    }
    view.Frame(200);
    const std::string last = "[##############################]  100B";
    if (terminal) {
      EXPECT_EQ(out.str(), "\x1b[K" + last + "\n\x1b[J");
    } else {
      EXPECT_EQ(SplitLines(out.str()), (std::vector<std::string>{"[###############---------------]  50B", last}));
    }
  }
}

TEST_F(TerminalViewTest, ATerminalIsRedrawnInPlaceAtOnceForTextAndAtMostEvery50msForProgress) {
  std::ostringstream out;
  TerminalView view(out, true);
  title->SetText("正在更新中······");
  view.Frame(0);
  EXPECT_EQ(out.str(), "\x1b[K正在更新中······\n\x1b[K[------------------------------]\n\x1b[J");
  out.str("");
  bar->SetValue(10);
  view.Frame(0.01);
  EXPECT_EQ(out.str(), "");  // progress alone waits
  view.Frame(0.06);
  EXPECT_EQ(out.str(), "\x1b[2F\x1b[K正在更新中······\n\x1b[K[###---------------------------]\n\x1b[J");
  out.str("");
  title->SetText("Done");
  view.Frame(0.07);  // a text change draws at once
  EXPECT_EQ(out.str(), "\x1b[2F\x1b[KDone\n\x1b[K[###---------------------------]\n\x1b[J");
  out.str("");
  view.Frame(0.2);
  EXPECT_EQ(out.str(), "");  // nothing changed
}

TEST_F(TerminalViewTest, TheRootScalesTheDesignToTheScreenAndCentresWindows) {
  Root& root = Root::Instance();
  root.SetScreenSize(2774, 1280);
  root.SetContentScaleFactor(1387, 640, ScreenMatchMode::MatchWidthOrHeight);
  EXPECT_FLOAT_EQ(root.ContentScale(), 2);
  EXPECT_FLOAT_EQ(root.Width(), 1387);
  root.SetScreenSize(1387, 1280);  // taller: the width decides
  EXPECT_FLOAT_EQ(root.ContentScale(), 1);
  EXPECT_FLOAT_EQ(root.Height(), 1280);
  root.SetContentScaleFactor(1387, 640, ScreenMatchMode::MatchHeight);
  EXPECT_FLOAT_EQ(root.ContentScale(), 2);
  window.Center();
  EXPECT_FLOAT_EQ(window.X(), (root.Width() - 800) / 2);
  EXPECT_FLOAT_EQ(window.Y(), (root.Height() - 600) / 2);
}

// The view on a virtual terminal whose width the test sets: what a person would see.
struct OnScreen {
  testing_support::VirtualTerminal terminal{80};
  std::ostringstream out;
  TerminalView view{out, true, [this] { return terminal.Columns(); }};

  std::vector<std::string> Frame(double realTime) {
    view.Frame(realTime);
    terminal.Write(out.str());
    out.str("");
    EXPECT_TRUE(terminal.Understood()) << terminal.Unknown();
    return terminal.Screen();
  }
};

std::vector<std::string> Joined(std::vector<std::string> above, const std::vector<std::string>& below) {
  above.insert(above.end(), below.begin(), below.end());
  return above;
}

// Rows that went are cleared with the old block, and so are lines written below it since, such as a typed
// answer that the terminal echoed, at once even when nothing else changed; the note is the program's own
// last line.
TEST_F(TerminalViewTest, ARedrawInPlaceErasesRowsThatWentAndLinesWrittenBelowTheBlock) {
  OnScreen screen;
  screen.terminal.Write("$ launcher\n");
  title->SetText("Loading");
  tip->SetVisible(true);
  screen.view.SetNote("Type y and Enter");
  const std::vector<std::string> asking{"$ launcher", "Sure?", "[ OK ]  [ cancel ]", "Loading",
                                        "[------------------------------]", "Type y and Enter"};
  EXPECT_EQ(screen.Frame(0), asking);
  for (const std::string& typed : std::vector<std::string>{"maybe", std::string(100, 'x')}) {  // the long one wraps
    screen.terminal.Write(typed + "\n");
    screen.view.LineWrittenBelow(typed);
    EXPECT_EQ(screen.Frame(0.01), asking);
  }
  screen.terminal.Write("y\n");
  screen.view.LineWrittenBelow("y");
  tip->SetVisible(false);
  screen.view.SetNote({});
  EXPECT_EQ(screen.Frame(0.02), (std::vector<std::string>{"$ launcher", "Loading", "[------------------------------]"}));
}

// A terminal re-wraps what it shows when it narrows: each redraw erases the rows the block takes at the
// width now, so one copy shows at every width. Too narrow for a row whole, the rows go on as plain lines
// that stay; wide enough again, a new block follows them.
TEST_F(TerminalViewTest, AResizedTerminalShowsTheBlockOnceAtEveryWidth) {
  OnScreen screen;
  const std::string prompt = "$ scripts/launch.sh --network carrier";
  screen.terminal.Write(prompt + "\n");
  title->SetText("正在更新中······");
  message->SetText("本次更新大小1.00M，确认更新？");
  tip->SetVisible(true);
  screen.view.SetNote("Type y and Enter to confirm, n to cancel.");
  int percent = 0;
  double at = 0;
  auto download = [&](int frames) {
    std::vector<std::string> shown;
    for (int i = 0; i < frames; ++i) {
      {
        const Root::ChangeBatch change;
        bar->SetValue(++percent);
        number->SetText(std::to_string(percent) + ".46/50M");
      }
      shown = screen.Frame(at += 0.1);
    }
    return shown;
  };
  const std::string note = "Type y and Enter to confirm, n to cancel.";
  const auto block = [&](const std::string& bar, const std::string& number, std::vector<std::string> noteLines = {}) {
    if (noteLines.empty()) noteLines = {note};
    return Joined({"本次更新大小1.00M，确认更新？", "[ OK ]  [ cancel ]", "正在更新中······", bar + "  " + number}, noteLines);
  };
  EXPECT_EQ(download(5), Joined({prompt}, block("[##----------------------------]", "5.46/50M")));
  screen.terminal.Resize(40);
  EXPECT_EQ(download(5),
            Joined({prompt}, block("[###-----------------------]", "10.46/50M", {"Type y and Enter to confirm, n to", "cancel."})));
  screen.terminal.Resize(60);
  EXPECT_EQ(download(5), Joined({prompt}, block("[#####-------------------------]", "15.46/50M")));

  // At 28 the message needs two rows, its last wide character wrapping early.
  screen.terminal.Resize(28);
  const std::vector<std::string> plain{"$ scripts/launch.sh --networ", "k carrier", "本次更新大小1.00M，确认更新",
                                       "？", "[ OK ]  [ cancel ]", "正在更新中······", "[#####----------------------",
                                       "---]  16.46/50M", "Type y and Enter to confirm,", " n to cancel.",
                                       "[#####----------------------", "---]  17.46/50M"};
  EXPECT_EQ(download(2), plain);
  screen.terminal.Resize(80);
  EXPECT_EQ(download(1), Joined({prompt, "本次更新大小1.00M，确认更新？", "[ OK ]  [ cancel ]", "正在更新中······",
                                 "[#####-------------------------]  16.46/50M", note,
                                 "[#####-------------------------]  17.46/50M"},
                                block("[#####-------------------------]", "18.46/50M")));
}

// A bar gives way to the number beside it, down to 10 cells; narrower still, plain lines, nothing cut. The
// block starts at the top of the screen, where clearing the whole screen would only scroll it away.
TEST_F(TerminalViewTest, ANarrowTerminalShrinksTheBarBeforeTheNumberAndThenWritesPlainLines) {
  title->SetText("正在更新中······");
  struct Case {
    int columns;
    std::vector<std::string> screen;
  };
  for (const Case& c : {Case{80, {"正在更新中······", "[###############---------------]  25.00/50M"}},
                        Case{40, {"正在更新中······", "[#############-------------]  25.00/50M"}},
                        Case{24, {"正在更新中······", "[#####-----]  25.00/50M"}},
                        // 5.00/50M still fitted beside 10 cells, in place
                        Case{23, {"正在更新中······", "[###############-------", "--------]  25.00/50M"}},
                        Case{16, {"正在更新中······", "[###------------", "---------------]", "  5.00/50M",
                                  "[###############", "---------------]", "  25.00/50M"}}}) {
    SCOPED_TRACE(c.columns);
    OnScreen screen;
    screen.terminal.Resize(c.columns);
    std::vector<std::string> shown;
    for (int percent : {10, 50}) {
      {
        const Root::ChangeBatch change;
        bar->SetValue(percent);
        number->SetText(std::to_string(percent / 2) + ".00/50M");
      }
      shown = screen.Frame(percent);
    }
    EXPECT_EQ(shown, c.screen);
  }
}

// The immediate-mode labels and buttons of the last pass follow the windows: a label a row, buttons drawn one
// after another on one row; plain output writes a label again when it changes.
struct Greeting : platform::engine::Component {
  int seconds = 0;
  void OnGuiPass() {
    auto& gui = GetGameObject().GetEngine().GetGui();
    gui.Label("Hello\nthere " + std::to_string(seconds) + " s", {});
    gui.Space(10);
    gui.Button("Left");
    gui.Button("Right");
  }
};

TEST_F(TerminalViewTest, TheLabelsAndButtonsOfTheLastInterfacePassFollowTheWindows) {
  auto& greeting = rig.Engine().CreateGameObject().AddComponent<Greeting>();
  rig.Step();
  title->SetText("Loading");
  EXPECT_EQ(TerminalView::Lines(TerminalView::Capture(Root::Instance(), &rig.Engine().GetGui())),
            (std::vector<std::string>{"Loading", "[------------------------------]", "Hello there 0 s", "[ Left ]  [ Right ]"}));
  std::ostringstream out;
  TerminalView view(out, false);
  view.ShowInterfacePass(&rig.Engine().GetGui());
  view.Frame(0);
  greeting.seconds = 1;
  rig.Step();
  view.Frame(1);
  EXPECT_EQ(SplitLines(out.str()), (std::vector<std::string>{"Loading", "[------------------------------]", "Hello there 0 s",
                                                             "[ Left ]  [ Right ]", "Hello there 1 s"}));
}

}  // namespace
