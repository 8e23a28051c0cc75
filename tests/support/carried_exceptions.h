// The exceptions the stand-in hands to the program's carrier
// (win32::CarryException) while a test's CarriedExceptions lives: it is
// the carrier meanwhile, and none is named after it.
#pragma once

#include <exception>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "win32core/carried.h"

namespace vxtest {

class CarriedExceptions {
 public:
  CarriedExceptions() {
    {
      const std::lock_guard<std::mutex> hold(Mutex());
      Kept().clear();
    }
    win32::SetExceptionCarrier(&Keep);
  }
  ~CarriedExceptions() { win32::SetExceptionCarrier(nullptr); }
  CarriedExceptions(const CarriedExceptions&) = delete;
  CarriedExceptions& operator=(const CarriedExceptions&) = delete;

  // Those handed so far, in order, each by its text: a std::exception's
  // what(), "<no std::exception>" for another kind.
  std::vector<std::string> Texts() const {
    std::vector<std::exception_ptr> kept;
    {
      const std::lock_guard<std::mutex> hold(Mutex());
      kept = Kept();
    }
    std::vector<std::string> out;
    for (const std::exception_ptr& thrown : kept) {
      try {
        std::rethrow_exception(thrown);
      } catch (const std::exception& e) {
        out.push_back(e.what());
      } catch (...) {
        out.push_back("<no std::exception>");
      }
    }
    return out;
  }

 private:
  static std::mutex& Mutex() {
    static std::mutex m;
    return m;
  }
  static std::vector<std::exception_ptr>& Kept() {
    static std::vector<std::exception_ptr> kept;
    return kept;
  }
  static void Keep(std::exception_ptr thrown) noexcept {
    const std::lock_guard<std::mutex> hold(Mutex());
    Kept().push_back(std::move(thrown));
  }
};

}  // namespace vxtest
