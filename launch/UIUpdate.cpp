#include "launch/UIUpdate.h"

#include <cmath>

#include "core/D.h"
#include "core/StrExt.h"
#include "platform/engine/Engine.h"
#include "platform/engine/NumberFormat.h"
#include "platform/ui/Root.h"
#include "platform/ui/UIPackage.h"

using platform::ui::Container;
using platform::ui::Root;
using platform::ui::UIPackage;

namespace {
// Multiplying by it turns bytes into MiB: 5242880 bytes give 5.0.
constexpr float kMiB = 1.0f / 1048576.0f;  // 2^-20, exact in a float

// Two decimals with halves going to the even digit, as the class library rounds a double to places.
double RoundToEven2(double value) { return std::nearbyint(value * 100.0) / 100.0; }
}  // namespace

// _instance is set only after CreatUIUpdate returns, so nothing that runs while the window is
// being made may call Instance(): it would start a second window.
UIUpdate& UIUpdate::Instance() {
  if (!_instance) _instance = CreatUIUpdate();
  return *_instance;
}

std::unique_ptr<UIUpdate> UIUpdate::CreatUIUpdate() {
  std::unique_ptr<Container> pane;
  if (!UIPackage::GetByName("UIUpdate")) {
    D::LogError("UIUpdate: the interface package \"UIUpdate\" has not been added; the update window stays empty. "
                "Add \"UIUpdate/UIUpdate\" from the built-in resources first.");
  } else if (auto object = UIPackage::CreateObject("UIUpdate", "UIUpdate"); object && object->As<Container>()) {
    // The kind was tested before release() gives up ownership, so an object of another kind is
    // still freed by `object` and ends in the error branch.
    pane.reset(static_cast<Container*>(object.release()));
  } else {
    D::LogError("UIUpdate: the interface package \"UIUpdate\" has no component \"UIUpdate\"; the update window "
                "stays empty.");
  }
  auto window = std::make_unique<UIUpdate>();
  // An empty window has said so once; its children need no line each.
  window->reportMissing_ = pane != nullptr;
  if (!pane) pane = std::make_unique<Container>();
  window->SetContentPane(std::move(pane));
  // Shown only after reportMissing_ and the content pane are set, because OnShown binds through
  // Bind, which reads both.
  window->Show();
  const Root& root = Root::Instance();
  window->SetSize(root.Width(), root.Height());
  window->Center();
  return window;
}

void UIUpdate::OnInit() { Window::OnInit(); }

void UIUpdate::OnShown() {
  Window::OnShown();
  pro = Bind<platform::ui::ProgressBar>("progress", "progress bar");
  pro->SetValue(0);
  title = Bind<platform::ui::TextField>("title", "text field");
  txtProgress = Bind<platform::ui::TextField>("txtProgress", "text field");
  updateTip = Bind<platform::ui::Group>("updateTip", "group");
  // Each showing starts with the tip closed, so a prompt that was open before does not come back.
  updateTip->SetVisible(false);
  content = Bind<platform::ui::TextField>("content", "text field");
  btnConfirm = Bind<platform::ui::Button>("btnConfirm", "button");
  btnCancel = Bind<platform::ui::Button>("btnCancel", "button");
}

void UIUpdate::OnHide() { Window::OnHide(); }

template <class T>
T* UIUpdate::Bind(const char* name, const char* kind) {
  if (platform::ui::Widget* child = ContentPane() ? ContentPane()->GetChild(name) : nullptr) {
    if (T* bound = child->As<T>()) return bound;
  }
  // Each showing binds again; a stand-in made at an earlier showing is used again.
  for (auto& standIn : standIns_) {
    // The cast suits T because OnShown binds each name with one kind only.
    if (standIn->Name() == name) return standIn->As<T>();
  }
  if (reportMissing_)
    D::LogError(std::string("UIUpdate: the window \"UIUpdate\" has no ") + kind + " \"" + name +
                "\"; the window goes on without it.");
  auto standIn = std::make_unique<T>();
  standIn->SetName(name);
  standIn->SetVisible(false);
  T* raw = standIn.get();
  // The vector owns the widget itself on the heap, so `raw` stays valid when the vector grows.
  standIns_.push_back(std::move(standIn));
  return raw;
}

void UIUpdate::SetProgress(ProgressLoadingType type, std::string_view des, std::int64_t percent,
                           std::int64_t MaxLenth, bool reset) {
  // The texts, the bar and its number change together: no view draws some of them without the rest.
  const Root::ChangeBatch change;
  // In None mode nothing below sets the bar, so this line alone empties it there; Simple and Size
  // overwrite the 0 in the same call.
  if (reset || type != curLoadingType) pro->SetValue(0);
  // Compares the characters, not the address, so an equal text from elsewhere also shows the bar.
  const bool downloading = des == desUpdate;
  pro->SetVisible(downloading);
  txtProgress->SetVisible(downloading);
  title->SetText(std::string(des));
  curLoadingType = type;
  targetPercent = percent;
  // The member keeps the first non-zero total and feeds only the number after the slash; the bar's
  // share below uses this call's own argument. Rounding to two decimals comes before the cut to a
  // whole number: 2.996 MiB becomes 3.00 and then 3, while 5.25 MiB becomes 5.
  if (MaxLenth != 0 && this->MaxLenth == 0) {
    this->MaxLenth = MaxLenth;
    const float mib = static_cast<float>(MaxLenth) * kMiB;
    max = static_cast<std::int64_t>(RoundToEven2(static_cast<double>(mib)));
  }
  switch (type) {
    case ProgressLoadingType::Simple:
      pro->SetValue(static_cast<double>(targetPercent));
      txtProgress->SetText(StrExt::Format("{0}/%", std::to_string(targetPercent)));
      break;
    case ProgressLoadingType::Size: {
      // A total of 0 gives no share of anything: the bar stays empty.
      const float share = MaxLenth == 0 ? 0.0f
                                        : static_cast<float>(targetPercent) / static_cast<float>(MaxLenth) * 100.0f;
      // With 2621440 of 10485760 bytes the bar gets 25, and the text starts with 2.50 and ends in
      // 10M if that total was the first one.
      pro->SetValue(static_cast<double>(share));
      const float done = static_cast<float>(targetPercent) * kMiB;
      txtProgress->SetText(StrExt::Format("{0}/{1}M", platform::engine::FormatFixed(static_cast<double>(done), 2),
                                          std::to_string(max)));
      break;
    }
    case ProgressLoadingType::None:
      break;
  }
}

// Sets no handlers; each caller must set both buttons, or those of the previous prompt would still
// answer.
void UIUpdate::ShowTip(std::string_view text) {
  const Root::ChangeBatch change;
  updateTip->SetVisible(true);
  content->SetText(std::string(text));
}

void UIUpdate::ShowExit(std::string_view des, std::function<void()> congirm) {
  ShowTip(des);
  btnCancel->SetClickHandler(&UIUpdate::Quit);
  btnConfirm->SetClickHandler([this, congirm = std::move(congirm)] {
    if (!congirm) {
      Quit();
      return;
    }
    // Closed before the callback runs, so that a prompt opened by the callback is not hidden
    // again.
    updateTip->SetVisible(false);
    congirm();
  });
}

void UIUpdate::ShowCheck(double size) {
  // The size is already in MiB and is not scaled here: 12.5 reads 12.50M.
  ShowTip("本次更新大小" + platform::engine::FormatFixed(size, 2) + "M，确认更新？");
  btnCancel->SetClickHandler(&UIUpdate::Quit);
  btnConfirm->SetClickHandler([this] { updateTip->SetVisible(false); });
}

void UIUpdate::ShowForceUpdate(const std::string& url) {
  ShowTip("本次需要换包，请点击前往下载");
  btnCancel->SetClickHandler(&UIUpdate::Quit);
  // Copies the address, since the click comes after this call has returned.
  btnConfirm->SetClickHandler([url] {
    platform::engine::Engine::Current().App().OpenURL(url);
    Quit();
  });
}

void UIUpdate::Quit() { platform::engine::Engine::Current().App().Quit(); }
