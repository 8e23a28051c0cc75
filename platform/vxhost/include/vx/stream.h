// VxStreamBuf and the wire format of the host readers (docs/wire-format.md).
// Every value a host reader consumes starts with a one-byte tag naming that
// reader; numbers are little-endian; nothing else from the stream is trusted.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "vx/base.h"
#include "vx/string.h"
#include "vx/values.h"

namespace vx {

enum class Tag : std::uint8_t {
  Bool = 1,
  Int32 = 2,
  UInt32 = 3,
  Int16 = 4,
  UInt16 = 5,
  UInt8 = 6,
  Double = 7,
  Float = 8,
  String = 9,
  Point2d = 10,
  Point3d = 11,
  Vector2d = 12,
  Vector3d = 13,
  Extents2d = 14,
  Extents3d = 15,
  Matrix3d = 16,
  CondInt16 = 20,
  StaticInt = 21,
  ObjectPtr = 22,  // a polymorphic object: the concrete class index follows
  Common = 23,     // a record read by a shared reader: its common class index follows
  // Version-ranged readers take 64 + their position in vx/ranged_names.h's list.
  RangedBase = 64,
};

VX_EXPORT const char* tagName(std::uint8_t tag);

}  // namespace vx

class VX_EXPORT VxStreamBuf {
 public:
  VxStreamBuf(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}
  explicit VxStreamBuf(const std::vector<std::uint8_t>& bytes) : VxStreamBuf(bytes.data(), bytes.size()) {}

  std::size_t offset() const noexcept { return m_pos; }
  std::size_t size() const noexcept { return m_size; }
  std::size_t remaining() const noexcept { return m_size - m_pos; }
  bool atEnd() const noexcept { return m_pos == m_size; }

  // Consumes the tag of a value; throws VxStreamError naming the offset when
  // the stream ends or holds another reader's tag.
  void expectTag(std::uint8_t tag);
  void expectTag(vx::Tag tag) { expectTag(static_cast<std::uint8_t>(tag)); }
  // Reads raw little-endian payload bytes.
  void readBytes(void* out, std::size_t n);
  template <class T>
  T get() {
    static_assert(std::is_trivially_copyable_v<T>);
    T v;
    readBytes(&v, sizeof v);
    return v;
  }
  // A count of items of at least `minItemBytes` each: negative counts are
  // returned as they are; a count that the rest of the stream cannot hold
  // throws before anything is allocated.
  std::int32_t checkCount(std::int32_t count, std::size_t minItemBytes, std::size_t countOffset) const;

 private:
  const std::uint8_t* m_data;
  std::size_t m_size;
  std::size_t m_pos = 0;
};

namespace vx {

// Builds streams in the wire format: the mirror of every host reader.
class VX_EXPORT StreamWriter {
 public:
  const std::vector<std::uint8_t>& bytes() const noexcept { return m_bytes; }
  std::size_t size() const noexcept { return m_bytes.size(); }

  void tag(Tag t) { m_bytes.push_back(static_cast<std::uint8_t>(t)); }
  void tag(std::uint8_t t) { m_bytes.push_back(t); }
  void raw(const void* p, std::size_t n) {
    auto* b = static_cast<const std::uint8_t*>(p);
    m_bytes.insert(m_bytes.end(), b, b + n);
  }
  template <class T>
  void put(const T& v) {
    static_assert(std::is_trivially_copyable_v<T>);
    raw(&v, sizeof v);
  }

  // One method per primitive reader.
  void writeBool(bool v) { tag(Tag::Bool); put<std::uint8_t>(v ? 1 : 0); }
  void writeInt32(std::int32_t v) { tag(Tag::Int32); put(v); }
  void writeUInt32(std::uint32_t v) { tag(Tag::UInt32); put(v); }
  void writeInt16(std::int16_t v) { tag(Tag::Int16); put(v); }
  void writeUInt16(std::uint16_t v) { tag(Tag::UInt16); put(v); }
  void writeUInt8(std::uint8_t v) { tag(Tag::UInt8); put(v); }
  void writeDouble(double v) { tag(Tag::Double); put(v); }
  void writeFloat(float v) { tag(Tag::Float); put(v); }
  void writeString(const VxString& v);
  void writePoint2d(const VxGePoint2d& v) { tag(Tag::Point2d); put(v.x); put(v.y); }
  void writePoint3d(const VxGePoint3d& v) { tag(Tag::Point3d); put(v.x); put(v.y); put(v.z); }
  void writeVector2d(const VxGeVector2d& v) { tag(Tag::Vector2d); put(v.x); put(v.y); }
  void writeVector3d(const VxGeVector3d& v) { tag(Tag::Vector3d); put(v.x); put(v.y); put(v.z); }
  void writeExtents2d(const VxGeExtents2d& v);
  void writeExtents3d(const VxGeExtents3d& v);
  void writeMatrix3d(const VxGeMatrix3d& v);
  // A collection count is the int32 of the integer reader.
  void writeCount(std::int32_t n) { writeInt32(n); }

  // Payload of a string without its tag (used inside composite values).
  void putString(const VxString& v);

 private:
  std::vector<std::uint8_t> m_bytes;
};

// Payload of a string without tag.
VX_EXPORT VxString getString(VxStreamBuf& s);

}  // namespace vx
