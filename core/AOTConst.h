// The launcher's static configuration: game version, build switches, assembly file names, the start object's
// name and the check server that suits the build. Every value is a static default; nothing is read from a file.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "LauncherSettings.h"

class AOTConst {
  static std::string GetVersion();

 public:
  // A static field whose default is made at its first read (the class's first use), so that it can come from
  // the running engine. Reads and assignments behave like the plain field.
  template <class T, T (*Make)()>
  class Lazy {
   public:
    const T& Get() const {
      if (!value_) value_ = Make();
      return *value_;
    }
    operator const T&() const { return Get(); }
    Lazy& operator=(T value) {
      value_ = std::move(value);
      return *this;
    }
    template <class U>
    friend bool operator==(const Lazy& a, const U& b) {
      return a.Get() == b;
    }

   private:
    mutable std::optional<T> value_;
  };

  AOTConst() = default;

  // Text of the built-in text asset "gameVersion", untrimmed; "1.0" when there is none.
  static inline Lazy<std::string, &AOTConst::GetVersion> gameVersion;
  static inline bool debugMode = false;
  static inline bool testApk = false;
  static inline std::string hotdllName{settings::kHotDllName};
  static inline std::string startGo = "GameApp";
  static inline std::string strSplit = "*.*";
  // The check servers that postWeb chooses from, given by the build's settings; the launcher's command line
  // (and a test, with a loopback server) may point them elsewhere.
  static inline std::string releaseCheckServer{settings::kReleaseCheckServer};
  static inline std::string testCheckServer{settings::kTestCheckServer};
  static inline std::string debugCheckServer{settings::kDebugCheckServer};

  // The check server's base address for this build; writes "get postWeb:" and the address as an error line.
  static std::string postWeb();
  // The debug build's check server, chosen by the preference "isLocalServer".
  static std::string PostServerPath();
  // The four metadata assemblies, task library last; the same list object on every read. The property itself
  // cannot be replaced, but the game logic may change the list's entries.
  static std::vector<std::string>& AOTMetaAssemblyNames();
  // The device reaches the internet by any means.
  static bool NetAvailable();
  // The device reaches the network through the local area network.
  static bool IsWifi();
};
