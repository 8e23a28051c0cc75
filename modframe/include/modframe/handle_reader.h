// The reader of the class index of an object handle, specialised here once:
// the fast reader reads through it, and the generated readers factory of
// that index includes this header rather than specialising it again. It
// takes read() unchanged from the loader's version-ranged reader.
#pragma once

#include "modframe/version.h"
#include "vx/loader.h"
#include "vx/module.h"
#include "vx/ranged.h"

template <>
class CustomDirectReader<
    VxBmSourceClassIdentifier<VxBm::Format::MODFRAME_VERSION_NAMESPACE::classes::Index::Enum,
                              VxBm::Format::MODFRAME_VERSION_NAMESPACE::classes::Index::Enum(MODFRAME_HANDLE_INDEX)>,
    VxDbHandle> : public Identifier201120230Reader {
 public:
  using Identifier201120230Reader::Identifier201120230Reader;
};
