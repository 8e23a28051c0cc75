// The loader services the readers use: the queue-delivering readers, the
// document-access readers, the polymorphic object reader, the collection
// reading context, and the reader-class templates the modules specialise.
#pragma once

#include <cstdint>
#include <cstring>

#include "vx/container.h"
#include "vx/context.h"
#include "vx/model.h"
#include "vx/ranged.h"
#include "vx/readers.h"

// The reader of source class N of one version's class-index enumeration.
template <class IndexEnum, IndexEnum N>
struct VxBmSourceClassIdentifier {
  static constexpr unsigned kIndex = static_cast<unsigned>(N);
};

// Specialised by the modules for their classes, and by the shared readers
// for the classes all versions share.
template <class Identifier, class T>
class CustomDirectReader;

// A dynamically typed item: its kind code and value. It travels through the
// dynamic queue to the member its disposition names.
struct VxBmCondInt16 {
  enum Kind : std::int16_t { kEmpty = 0, kInt32 = 1, kDouble = 2, kString = 3, kElementId = 4, kBool = 5, kInt64 = 6 };
  std::int16_t kind = kEmpty;
  VxTfVariant value;
  friend bool operator==(const VxBmCondInt16& a, const VxBmCondInt16& b) {
    return a.kind == b.kind && a.value == b.value;
  }
};

class VX_EXPORT VxBmCondInt16Reader : public VxBmContextualReader<VxBmCondInt16, DQDependentReaderContext> {
 public:
  using value_type = VxBmCondInt16;
  explicit VxBmCondInt16Reader(const DQDependentReaderContext& c) : VxBmContextualReader(c) {}
  VxBmCondInt16 read(VxStreamBuf* buffer) const override;
  static void write(vx::StreamWriter& w, const VxBmCondInt16& item);
};

// An integer reference (document and owner links), delivered through the queue.
class VX_EXPORT StaticIntegerReader : public VxBmContextualReader<int, DQDependentReaderContext> {
 public:
  using value_type = int;
  explicit StaticIntegerReader(const DQDependentReaderContext& c) : VxBmContextualReader(c) {}
  int read(VxStreamBuf* buffer) const override;
  static void write(vx::StreamWriter& w, int v);
};

class VxBmDatabase;

// Document references: an int32 document number. The database is not exposed.
class VX_EXPORT ControlledDocAccess201120240Reader
    : public VxBmContextualReader<VxBmDatabase*, VxBmExDynamicTypeReadingContext> {
 public:
  using value_type = VxBmDatabase*;
  static constexpr std::uint8_t kTag = vx::rangedTag(vx::RangedId::ControlledDocAccess201120240Reader);
  explicit ControlledDocAccess201120240Reader(const VxBmExDynamicTypeReadingContext& c) : VxBmContextualReader(c) {}
  VxBmDatabase* read(VxStreamBuf* buffer) const override;
  static void write(vx::StreamWriter& w, int document);
};
class VX_EXPORT ControlledConstDocAccess201120240Reader
    : public VxBmContextualReader<VxBmDatabase*, VxBmExDynamicTypeReadingContext> {
 public:
  using value_type = VxBmDatabase*;
  static constexpr std::uint8_t kTag = vx::rangedTag(vx::RangedId::ControlledConstDocAccess201120240Reader);
  explicit ControlledConstDocAccess201120240Reader(const VxBmExDynamicTypeReadingContext& c)
      : VxBmContextualReader(c) {}
  VxBmDatabase* read(VxStreamBuf* buffer) const override;
  static void write(vx::StreamWriter& w, int document);
};

// Reads an object whose concrete class the record names: the tag, then the
// uint32 class index. The class must derive from the context's class; the
// record is read by the readers factory registered for that index.
class VX_EXPORT ObjectPtrInitReader
    : public VxBmContextualReader<VxSmartPtr<VxBmObject>, VxBmObjectReadingContext> {
 public:
  using value_type = VxSmartPtr<VxBmObject>;
  explicit ObjectPtrInitReader(const VxBmObjectReadingContext& c) : VxBmContextualReader(c) {}
  VxSmartPtr<VxBmObject> read(VxStreamBuf* buffer) const override;
  // Writes the header; the record of class `index` follows.
  static void writeHeader(vx::StreamWriter& w, unsigned index);
};

// Collection reading context: kind, 64 bytes of item storage holding the item
// reader's address, and the count (-1: an int32 count precedes the items).
template <class E>
class VxBmCollectionReaderContext {
 public:
  VxBmCollectionReaderContext(const VxBmReader<E>& reader, int count) : m_count(count) {
    std::memset(m_storage, 0, sizeof m_storage);
    const VxBmReader<E>* p = &reader;
    std::memcpy(m_storage, &p, sizeof p);
  }
  VxBmCollectionReaderContext(const VxBmCollectionReaderContext& o) : m_kind(o.m_kind), m_count(o.m_count) {
    std::memcpy(m_storage, o.m_storage, sizeof m_storage);
  }
  VxBmCollectionReaderContext& operator=(const VxBmCollectionReaderContext&) = delete;
  ~VxBmCollectionReaderContext() { std::memset(m_storage, 0, sizeof m_storage); }

  E read(VxStreamBuf* buffer) const { return itemReader()->read(buffer); }
  int itemsCount() const noexcept { return m_count; }
  const VxBmReader<E>* itemReader() const noexcept {
    const VxBmReader<E>* p;
    std::memcpy(&p, m_storage, sizeof p);
    return p;
  }

 private:
  std::uint8_t m_kind = 0;
  std::uint8_t m_storage[64];
  std::uint8_t m_pad[3] = {};
  std::int32_t m_count;
};
static_assert(sizeof(VxBmCollectionReaderContext<int>) == 72);

// The context of dynamically typed items is the host's own: its destructor
// notes itself to the call-order recorder (vx/order.h).
template <>
VX_EXPORT VxBmCollectionReaderContext<VxBmCondInt16>::~VxBmCollectionReaderContext();

namespace vx {
// The variant a dynamically typed item carries.
VX_EXPORT VxBmCondInt16 condItem(VxTfVariant value);
}  // namespace vx
