#include "platform/host/HostBridge.h"

#include <algorithm>

namespace platform::host {

namespace {
std::unique_ptr<Host>& Registered() {
  static std::unique_ptr<Host> host;
  return host;
}

template <class Pairs>
auto FindByName(Pairs& pairs, const std::string& name) {
  return std::find_if(pairs.begin(), pairs.end(), [&](auto& p) { return p.first == name; });
}
}  // namespace

std::unique_ptr<Host> Bridge::SetHost(std::unique_ptr<Host> host) {
  std::swap(Registered(), host);
  return host;
}

Host* Bridge::CurrentHost() noexcept { return Registered().get(); }

HostClass& Bridge::FindClass(const std::string& name) {
  Host* host = CurrentHost();
  if (!host) throw HostError("no host application: cannot find class " + name);
  HostClass* c = host->FindClass(name);
  if (!c) throw HostError("ClassNotFoundException: " + name);
  return *c;
}

HostObjectRef Bridge::GetStaticObject(const std::string& className, const std::string& field) {
  return FindClass(className).GetStaticObject(field);
}

LocalObject& LocalObject::On(const std::string& name, Method method) {
  if (auto it = FindByName(methods_, name); it != methods_.end()) {
    it->second = std::move(method);
  } else {
    methods_.emplace_back(name, std::move(method));
  }
  return *this;
}

std::string LocalObject::CallString(const std::string& method, const std::vector<std::string>& args) {
  auto it = FindByName(methods_, method);
  if (it == methods_.end()) throw HostError("NoSuchMethodError: " + method);
  ++calls_;
  return it->second(args);
}

LocalClass& LocalClass::SetStatic(const std::string& field, HostObjectRef object) {
  if (auto it = FindByName(fields_, field); it != fields_.end()) {
    it->second = std::move(object);
  } else {
    fields_.emplace_back(field, std::move(object));
  }
  return *this;
}

HostObjectRef LocalClass::GetStaticObject(const std::string& field) {
  ++reads_;
  auto it = FindByName(fields_, field);
  if (it == fields_.end()) throw HostError("NoSuchFieldError: " + field);
  return it->second;
}

LocalClass& LocalHost::Class(const std::string& name) {
  if (auto it = FindByName(classes_, name); it != classes_.end()) return *it->second;
  classes_.emplace_back(name, std::make_unique<LocalClass>());
  return *classes_.back().second;
}

HostClass* LocalHost::FindClass(const std::string& name) {
  auto it = FindByName(classes_, name);
  return it == classes_.end() ? nullptr : it->second.get();
}

}  // namespace platform::host
