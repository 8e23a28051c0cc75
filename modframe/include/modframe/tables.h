// The registration tables of the module, generated from the text tables in
// its frame folder: compose-for-load hooks, readers factories and the two
// removal runs, each in the order the container receives them.
#pragma once

#include <span>

#include "modframe/version.h"
#include "vx/context.h"
#include "vx/object.h"
#include "vx/stream.h"
#include "vx/variant.h"

namespace MODFRAME_NS {

using ComposeCallback = void (*)(VxBmObject*, const VxBmExDynamicTypeReadingContext&);
using ReadersFactory = VxTfVariant (*)(const VxBmExDynamicTypeReadingContext&, VxStreamBuf*);

struct ComposeRow {
  unsigned index;
  ComposeCallback callback;
};

struct ReadersFactoryRow {
  unsigned index;
  ReadersFactory factory;
};

// Hooks in registration order, the hooks of one class index together.
extern const std::span<const ComposeRow> kComposeRegistrations;
// One class index per hook group, in the order of the groups.
extern const std::span<const unsigned> kComposeRemovals;
// One row per class index the module reads, ascending.
extern const std::span<const ReadersFactoryRow> kReadersFactoryTable;
// The indices of the table and those removed without a row, ascending.
extern const std::span<const unsigned> kReadersFactoryRemovals;

// Throws the VxError of a class index whose record reader is not built into
// the module yet.
[[noreturn]] void noReaderYet(unsigned index);

}  // namespace MODFRAME_NS
