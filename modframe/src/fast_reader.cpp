#include "modframe/fast_reader.h"

#include <cstdint>
#include <cstring>

#include "modframe/handle_reader.h"

namespace MODFRAME_NS {

using HandleReader =
    CustomDirectReader<VxBmSourceClassIdentifier<classes::Index::Enum, classes::Index::Enum(MODFRAME_HANDLE_INDEX)>,
                       VxDbHandle>;

void FastReader::operator()(void* destination, const VxBmExDynamicTypeReadingContext& context,
                            VxStreamBuf* stream) const {
  const HandleReader reader(context);
  const VxBmReader<VxDbHandle>& base = reader;
  const std::uint64_t value = base.read(stream).value();
  std::memcpy(destination, &value, sizeof value);
}

}  // namespace MODFRAME_NS
