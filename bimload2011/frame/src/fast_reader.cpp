#include "bimload2011/fast_reader.h"

#include <cstdint>
#include <cstring>

#include "bimload2011/handle_reader.h"

namespace VxBm::Format::version2011::Readers::Internals {

using HandleReader = CustomDirectReader<VxBmSourceClassIdentifier<classes::Index::Enum, classes::Index::Enum(20)>,
                                        VxDbHandle>;

void FastReader::operator()(void* destination, const VxBmExDynamicTypeReadingContext& context,
                            VxStreamBuf* stream) const {
  const HandleReader reader(context);
  const VxBmReader<VxDbHandle>& base = reader;
  const std::uint64_t value = base.read(stream).value();
  std::memcpy(destination, &value, sizeof value);
}

}  // namespace VxBm::Format::version2011::Readers::Internals
