// The toolkit's defaults, its font registry and its added packages.
#include "platform/ui/FontRegistry.h"
#include "platform/ui/Root.h"
#include "platform/ui/ToolkitSettings.h"
#include "platform/ui/UIPackage.h"
#include "support/ProcessState.h"

namespace testing_support {
namespace {

using platform::ui::ToolkitSettings;

const bool kSettings = KeepValues(Layer::Ui, ToolkitSettings::defaultFont, ToolkitSettings::linkUnderline,
                                  ToolkitSettings::loaderFactory);

// Packages hold resources and fonts hold engine objects: both go before the engine. The root takes its
// screen from the engine it is made for.
const bool kPackagesFontsAndRoot = KeepState(Layer::Ui, StateScope::Engine, [] {
  return [] {
    platform::ui::UIPackage::ResetForTests();
    platform::ui::FontRegistry::ResetForTests();
    platform::ui::Root::ResetForTests();
  };
});

}  // namespace
}  // namespace testing_support
