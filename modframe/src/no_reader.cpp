#include <string>

#include "modframe/tables.h"
#include "vx/base.h"

namespace MODFRAME_NS {

void noReaderYet(unsigned index) {
  throw VxError(Vnx::eInvalidInput,
                "format-" MODFRAME_FORMAT " class index " + std::to_string(index) + ": no reader yet");
}

}  // namespace MODFRAME_NS
