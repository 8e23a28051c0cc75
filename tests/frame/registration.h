// A started module whose registration run is compared with its tables.
#pragma once

#include <stdexcept>

#include "frame_fixture.h"
#include "tables.h"

namespace frametest {

// The compose-for-load adds among the journal lines of one initContainer.
inline Lines hooksOf(const Lines& adds) {
  if (adds.size() < 1 + kVersion.hooks) throw std::runtime_error("fewer adds than the fast reader and the hooks");
  return {adds.begin() + 1, adds.begin() + 1 + static_cast<long>(kVersion.hooks)};
}

class Registration : public StartedModule {
 protected:
  // The compose-for-load adds of one container() call.
  Lines containerHooks() {
    auto c = io()->container();
    return hooksOf(journalSince(loadLines));
  }
};

}  // namespace frametest
