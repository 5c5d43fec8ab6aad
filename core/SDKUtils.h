// The bridge to the publisher SDK that the Android host carries: platform and channel identifiers and SDK
// configuration values from the host's current activity, with fixed values in debug and test builds.
#pragma once
#include <string>

#include "platform/host/HostBridge.h"

class SDKUtils {
 public:
  SDKUtils() = default;

  // Name of the SDK parameters on iOS.
  static inline std::string IOSCfgKey = "PelkSDKParams";

  // Platform identifier: "71bqr" in test builds, "tovex" in debug builds, else the host's.
  // A failed activity lookup raises NullReferenceError; host errors reach the caller as the bridge reports them.
  static std::string GetPfid();
  // Channel identifier: "1" in debug builds, else the host's.
  static std::string GetChid();
  // One value of the SDK's configuration; debug builds give the SDK configuration server's address.
  static std::string GetMyConfig(const std::string& xmlName, const std::string& name);
  // The release check server's base address, in every build.
  static std::string GetPostWeb();

  // Forgets the activity kept from a lookup, so that the next call looks it up again: for tests, each of
  // which brings its own host.
  static void ResetForTests() { jo.reset(); }

 private:
  static void GetJo();
  static std::string CallHost(const std::string& method, const std::vector<std::string>& args);

  // The host's current activity, kept from the first lookup that yields one.
  static inline platform::host::HostObjectRef jo;
};
