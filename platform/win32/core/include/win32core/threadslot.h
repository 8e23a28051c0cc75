// A value each thread has of its own, for a type with a destructor, in
// place of a thread_local: glibc registers a thread_local's destructor as
// the thread first uses the variable, and ends the program by abort
// ("failed to register TLS destructor: out of memory") where it has no
// memory for that. A slot makes the value on the thread's first use of it,
// where a lack of memory is a std::bad_alloc its caller can take, and a key
// of the thread library (pthread_key_create) destroys it as the thread
// ends, which registers nothing. The main thread's value is left to the
// program's end, never destroyed.
//
// A slot lives as long as the program: a global, or a function's static
// (constant-initialised: no guard, nothing registered at exit), never a
// local, whose key would stay made.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>

namespace win32 {

template <class T>
class ThreadSlot {
 public:
  constexpr ThreadSlot() = default;
  ThreadSlot(const ThreadSlot&) = delete;
  ThreadSlot& operator=(const ThreadSlot&) = delete;

  // The calling thread's value, value-initialised on its first use:
  // std::bad_alloc where there is no memory to make it or to keep it for
  // the thread, std::system_error where the program has no key left.
  T& Get() {
    const pthread_key_t key = Key();
    if (void* held = pthread_getspecific(key)) return *static_cast<T*>(held);
    auto made = std::make_unique<T>();
    if (const int error = pthread_setspecific(key, made.get()); error != 0) {
      if (error == ENOMEM) throw std::bad_alloc();
      throw std::system_error(error, std::generic_category(), "a thread's value cannot be kept");
    }
    return *made.release();
  }
  T& operator*() { return Get(); }
  T* operator->() { return &Get(); }

  // The calling thread's value, null where it has made none.
  T* Find() const noexcept {
    return made_.load(std::memory_order_acquire) ? static_cast<T*>(pthread_getspecific(key_)) : nullptr;
  }

 private:
  pthread_key_t Key() {
    std::call_once(once_, [this] {
      error_ = pthread_key_create(&key_, &Destroy);
      if (!error_) made_.store(true, std::memory_order_release);
    });
    if (error_) throw std::system_error(error_, std::generic_category(), "no key can be made for a thread's value");
    return key_;
  }
  static void Destroy(void* held) noexcept { delete static_cast<T*>(held); }

  std::once_flag once_;
  pthread_key_t key_{};
  int error_ = 0;
  std::atomic<bool> made_{false};
};

}  // namespace win32
