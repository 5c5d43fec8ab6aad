// The launcher's static configuration, the debug console's shared lines and switches, and the SDK bridge's
// kept activity.
#include "core/AOTConst.h"
#include "core/DebugManager.h"
#include "core/SDKUtils.h"
#include "support/ProcessState.h"

namespace testing_support {
namespace {

const bool kAOTConst = KeepValues(Layer::Core, AOTConst::gameVersion, AOTConst::debugMode, AOTConst::testApk,
                                  AOTConst::hotdllName, AOTConst::startGo, AOTConst::strSplit,
                                  AOTConst::releaseCheckServer, AOTConst::testCheckServer,
                                  AOTConst::debugCheckServer, AOTConst::AOTMetaAssemblyNames());

const bool kDebugManager =
    KeepValues(Layer::Core, DebugManager::DebugInfo, DebugManager::DebugCount, DebugManager::errorInfoList);

const bool kSDKKey = KeepValues(Layer::Core, SDKUtils::IOSCfgKey);
// The kept activity belongs to the host the test installed.
const bool kSDKActivity = KeepState(Layer::Core, StateScope::Test, [] { return [] { SDKUtils::ResetForTests(); }; });

}  // namespace
}  // namespace testing_support
