// The host's journal: one line per container operation and dependency event,
// in order. Tests and `vxhost journal` read it.
#pragma once

#include <string>
#include <vector>

#include "vx/base.h"

namespace vx {
VX_EXPORT void journal(std::string line);
VX_EXPORT std::vector<std::string> journalLines();
VX_EXPORT void clearJournal();
}  // namespace vx
