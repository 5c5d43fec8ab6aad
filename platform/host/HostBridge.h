// The bridge to the host application's classes and objects (the Android host on a phone): reach a class by
// name, read a static object field of it, call a string-returning method on an object with string arguments.
// The launcher or a test registers the host; without one every lookup raises HostError.
#pragma once
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace platform::host {

// A failure reported by the bridge: no host, no such class, field or method.
class HostError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// An object that lives in the host. Handles are shared between the host and whoever keeps one.
class HostObject {
 public:
  virtual ~HostObject() = default;
  // Calls `method` with `args`; raises HostError when the object has no such method.
  virtual std::string CallString(const std::string& method, const std::vector<std::string>& args) = 0;
};
using HostObjectRef = std::shared_ptr<HostObject>;

class HostClass {
 public:
  virtual ~HostClass() = default;
  // The static object field `field`; null when the field holds no object; HostError when there is no such field.
  virtual HostObjectRef GetStaticObject(const std::string& field) = 0;
};

class Host {
 public:
  virtual ~Host() = default;
  // The class named `name`, or null.
  virtual HostClass* FindClass(const std::string& name) = 0;
};

// The engine's player class on the host, whose static field `currentActivity` is the running activity.
inline constexpr const char* kPlayerClass = "platform.engine.HostPlayer";

// The process-wide bridge. Main thread.
class Bridge {
 public:
  // Installs `host` (null removes it) and returns the one it replaces.
  static std::unique_ptr<Host> SetHost(std::unique_ptr<Host> host);
  static Host* CurrentHost() noexcept;

  // The class named `name`; HostError when no host is registered or it has no such class.
  static HostClass& FindClass(const std::string& name);
  // FindClass(className), then its static object field.
  static HostObjectRef GetStaticObject(const std::string& className, const std::string& field);
};

// A host in this process, built from functions: what the launcher and the tests register.
class LocalObject final : public HostObject {
 public:
  using Method = std::function<std::string(const std::vector<std::string>& args)>;
  // Adds or replaces a method.
  LocalObject& On(const std::string& name, Method method);
  std::string CallString(const std::string& method, const std::vector<std::string>& args) override;
  // How many calls reached this object, by any method.
  int Calls() const noexcept { return calls_; }

 private:
  std::vector<std::pair<std::string, Method>> methods_;
  int calls_ = 0;
};

class LocalClass final : public HostClass {
 public:
  LocalClass& SetStatic(const std::string& field, HostObjectRef object);
  HostObjectRef GetStaticObject(const std::string& field) override;
  // How many static reads reached this class.
  int Reads() const noexcept { return reads_; }

 private:
  std::vector<std::pair<std::string, HostObjectRef>> fields_;
  int reads_ = 0;
};

class LocalHost final : public Host {
 public:
  // The class named `name`, made on first use.
  LocalClass& Class(const std::string& name);
  HostClass* FindClass(const std::string& name) override;

 private:
  std::vector<std::pair<std::string, std::unique_ptr<LocalClass>>> classes_;
};

}  // namespace platform::host
