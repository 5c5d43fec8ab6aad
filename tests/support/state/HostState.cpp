// The host bridge's registered host: a test that installs one takes it out again.
#include "platform/host/HostBridge.h"
#include "support/ProcessState.h"

namespace testing_support {
namespace {

const bool kHost = KeepState(Layer::Host, StateScope::Test, [] {
  return [saved = platform::host::Bridge::CurrentHost()] {
    // A host installed by the test goes; the one before it, if any, was the test's to hand back.
    if (platform::host::Bridge::CurrentHost() != saved) platform::host::Bridge::SetHost(nullptr);
  };
});

}  // namespace
}  // namespace testing_support
