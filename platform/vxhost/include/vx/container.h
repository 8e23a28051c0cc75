// ClassesContainer: the host's registry of reader callbacks by class index.
#pragma once

#include <functional>
#include <map>
#include <vector>

#include "vx/context.h"
#include "vx/rx.h"
#include "vx/stream.h"
#include "vx/variant.h"

namespace VxBm::Format {

class VX_EXPORT ClassesContainer : public VxRxObject {
 public:
  using FastReader = std::function<void(void*, const VxBmExDynamicTypeReadingContext&, VxStreamBuf*)>;
  using ComposeForLoad = std::function<void(VxBmObject*, const VxBmExDynamicTypeReadingContext&)>;
  using ReadersFactory = std::function<VxTfVariant(const VxBmExDynamicTypeReadingContext&, VxStreamBuf*)>;

  // `classes` maps each class index of the version to its class name.
  explicit ClassesContainer(std::map<unsigned, const char*> classes = {});

  void addFastReader(FastReader reader);
  void addComposeForLoad(unsigned index, ComposeForLoad hook);
  void addReadersFactory(unsigned index, ReadersFactory factory);
  void removeFastReader();
  void removeComposeForLoad(unsigned index);
  void removeReadersFactory(unsigned index);

  // The class description of a class index (null when the version has none).
  VxTfClass* find(unsigned index) const;

  // What is registered now. A repeated registration under one index stacks.
  // Removing the fast reader or an index's readers factory takes the latest
  // one; removing an index's compose-for-load hooks takes all of them. A
  // removal of what is not there changes nothing, and is journaled all the
  // same.
  const FastReader* fastReader() const;
  const ReadersFactory* readersFactory(unsigned index) const;
  std::vector<const ComposeForLoad*> composeForLoad(unsigned index) const;
  std::size_t readersFactoryCount() const;
  std::size_t composeForLoadCount() const;

  // Fault injection: the k-th add from now throws VxError.
  static void failAddAfter(long k);
  // Fault injection: the k-th removal from now throws VxError and removes nothing.
  static void failRemoveAfter(long k);

 private:
  std::map<unsigned, const char*> m_classNames;
  std::vector<FastReader> m_fast;
  std::map<unsigned, std::vector<ComposeForLoad>> m_compose;
  std::map<unsigned, std::vector<ReadersFactory>> m_factories;
};

}  // namespace VxBm::Format
