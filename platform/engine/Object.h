// Engine objects and the non-owning references that see when an object has been destroyed
// (the engine's null test: a reference to a destroyed object compares as absent).
#pragma once
#include <memory>
#include <string>
#include <type_traits>

namespace platform::engine {

class Object;

namespace detail {
// Shared between an object and the references to it; cleared when the object goes.
struct Liveness {
  Object* object;
};
}  // namespace detail

// Base of every engine object: scene objects, components and assets.
class Object {
 public:
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;
  virtual ~Object() { life_->object = nullptr; }

  const std::string& Name() const noexcept { return name_; }
  void SetName(std::string name) { name_ = std::move(name); }

  const std::shared_ptr<detail::Liveness>& Life() const noexcept { return life_; }

 protected:
  Object() : life_(std::make_shared<detail::Liveness>(detail::Liveness{this})) {}
  explicit Object(std::string name) : Object() { name_ = std::move(name); }

 private:
  std::shared_ptr<detail::Liveness> life_;
  std::string name_;
};

// A borrowed reference to an engine object. Compares equal to nullptr once the object is destroyed.
template <class T>
class Ref {
 public:
  Ref() = default;
  Ref(std::nullptr_t) {}
  Ref(T* object) : life_(object ? object->Life() : nullptr), cached_(object) {}
  Ref(T& object) : Ref(&object) {}
  template <class U>
    requires std::is_convertible_v<U*, T*>
  Ref(const Ref<U>& other) : Ref(other.Get()) {}

  // The object, or null when unset or destroyed.
  T* Get() const noexcept { return life_ && life_->object ? cached_ : nullptr; }
  T* operator->() const noexcept { return Get(); }
  T& operator*() const noexcept { return *Get(); }
  explicit operator bool() const noexcept { return Get() != nullptr; }
  friend bool operator==(const Ref& r, std::nullptr_t) noexcept { return r.Get() == nullptr; }
  friend bool operator==(const Ref& a, const Ref& b) noexcept { return a.Get() == b.Get(); }

  // The object as U when it is one (or derives from one), else an empty reference.
  template <class U>
  Ref<U> As() const {
    return Ref<U>(dynamic_cast<U*>(Get()));
  }

 private:
  std::shared_ptr<detail::Liveness> life_;
  T* cached_ = nullptr;
};

// The engine's object test for a raw pointer: null or destroyed counts as absent.
template <class T>
bool IsAlive(const Ref<T>& r) noexcept {
  return static_cast<bool>(r);
}

}  // namespace platform::engine
