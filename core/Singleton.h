// The plain singleton base: one T, made on the first read of Instance() under a per-type lock.
#pragma once
#include <atomic>
#include <memory>
#include <mutex>

template <class T>
class Singleton {
 public:
  // The one T, created on first read. Any thread. A failing constructor leaves it unset; the next read retries.
  static T& Instance() {
    // Acquire pairs with the release below: seeing the pointer means seeing the constructed object.
    if (T* p = _instance.load(std::memory_order_acquire)) return *p;
    std::lock_guard lock(mutex);
    T* p = _instance.load(std::memory_order_relaxed);
    if (!p) {
      storage() = std::make_unique<T>();
      p = storage().get();
      _instance.store(p, std::memory_order_release);
    }
    return *p;
  }

  // Drops the instance, so that the next read makes a new one: for tests, each of which starts without one.
  static void ResetForTests() {
    std::lock_guard lock(mutex);
    _instance.store(nullptr, std::memory_order_release);
    storage().reset();
  }

 protected:
  Singleton() = default;

 private:
  // Owns the instance until the process ends.
  static std::unique_ptr<T>& storage() {
    static std::unique_ptr<T> owned;
    return owned;
  }
  static inline std::atomic<T*> _instance{nullptr};
  static inline std::mutex mutex;
};
