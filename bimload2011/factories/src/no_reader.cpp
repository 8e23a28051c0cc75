#include <string>

#include "bimload2011/factories.h"

namespace VxBm::Format::version2011::Readers::Internals {

void noReaderYet(unsigned index) {
  throw VxError(Vnx::eInvalidInput, "format-2011 class index " + std::to_string(index) + ": no reader yet");
}

}  // namespace VxBm::Format::version2011::Readers::Internals
