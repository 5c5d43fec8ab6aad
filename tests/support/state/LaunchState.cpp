// The start-up road's switches and versions, the update driver, the update window and the loaded
// game-logic bytes.
#include "launch/DllLoad.h"
#include "launch/GameLanch.h"
#include "launch/ReskoHotUpdate.h"
#include "launch/UIUpdate.h"
#include "support/ProcessState.h"

namespace testing_support {
namespace {

const bool kSwitchesAndVersions =
    KeepValues(Layer::Launch, GameLanch::isIosCheck, GameLanch::isOpenUpdate, ReskoHotUpdate::newPackageVersion,
               ReskoHotUpdate::localVersion, ReskoHotUpdate::remoteVersion, ReskoHotUpdate::hostServerIP,
               ReskoHotUpdate::PlayMode);

// The driver holds its downloader and the window its widgets: both go before the engine.
const bool kDriverAndWindow = KeepState(Layer::Launch, StateScope::Engine, [] {
  return [] {
    ReskoHotUpdate::ResetForTests();
    UIUpdate::ResetForTests();
  };
});

// Views of the bytes may be held by the interpreter's values, which go with the rig's engine.
const bool kGameLogicBytes = KeepState(Layer::Launch, StateScope::Test, [] {
  return [] { DllLoad::ResetForTests(); };
});

}  // namespace
}  // namespace testing_support
