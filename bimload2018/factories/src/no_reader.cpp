#include <string>

#include "bimload2018/factories.h"

namespace VxBm::Format::version2018::Readers::Internals {

void noReaderYet(unsigned index) {
  throw VxError(Vnx::eInvalidInput, "format-2018 class index " + std::to_string(index) + ": no reader yet");
}

}  // namespace VxBm::Format::version2018::Readers::Internals
