// The reader of class index 20, an object handle. The readers factory of 20
// and the fast reader both read through it; it takes read() unchanged from
// the loader's version-ranged reader.
#pragma once

#include "vx/loader.h"
#include "vx/module.h"
#include "vx/ranged.h"

template <>
class CustomDirectReader<
    VxBmSourceClassIdentifier<VxBm::Format::version2011::classes::Index::Enum,
                              VxBm::Format::version2011::classes::Index::Enum(20)>,
    VxDbHandle> : public Identifier201120230Reader {
 public:
  using Identifier201120230Reader::Identifier201120230Reader;
};
