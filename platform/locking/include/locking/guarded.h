// A value together with the lock that guards it: the value is reached only
// through a view that holds the lock, so no access can forget to take it.
#pragma once

#include <mutex>
#include <utility>

namespace locking {

template <class T, class Mutex = std::mutex>
class Guarded {
 public:
  class Locked {
   public:
    Locked(Mutex& mutex, T& value) : m_lock(mutex), m_value(value) {}
    T& operator*() const { return m_value; }
    T* operator->() const { return &m_value; }

   private:
    std::unique_lock<Mutex> m_lock;
    T& m_value;
  };

  template <class... Args>
  // constexpr: a global guarded value of a constant-initialised type is
  // ready before any static initialiser of another unit uses it.
  explicit constexpr Guarded(Args&&... args) : m_value(std::forward<Args>(args)...) {}

  // The value, locked until the view goes.
  Locked lock() { return Locked(m_mutex, m_value); }

 private:
  Mutex m_mutex;
  T m_value;
};

}  // namespace locking
