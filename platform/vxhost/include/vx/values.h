// Plain host values: GUIDs, element ids and their stubs, handles, geometry.
#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <cstring>

#include "vx/base.h"

class VX_EXPORT VxGUID {
 public:
  VxGUID() { m_bytes.fill(0); }
  explicit VxGUID(const std::array<std::uint8_t, 16>& b) : m_bytes(b) {}
  const std::uint8_t* data() const noexcept { return m_bytes.data(); }
  std::uint8_t* data() noexcept { return m_bytes.data(); }
  const std::array<std::uint8_t, 16>& bytes() const noexcept { return m_bytes; }
  friend bool operator==(const VxGUID&, const VxGUID&) = default;
  friend auto operator<=>(const VxGUID&, const VxGUID&) = default;

 private:
  std::array<std::uint8_t, 16> m_bytes;
};

// The database stub behind an element id. Stubs are interned per id value and
// live as long as the process (the database owns them in the real host).
class VX_EXPORT VxDbStub {
 public:
  static VxDbStub* forId(std::int64_t id);
  std::int64_t id() const noexcept { return m_id; }
  explicit VxDbStub(std::int64_t id) : m_id(id) {}

 private:
  std::int64_t m_id;
};

// An element id: one stub pointer (null for the null id).
class VX_EXPORT VxBmObjectId {
 public:
  VxBmObjectId() = default;
  explicit VxBmObjectId(VxDbStub* stub) : m_stub(stub) {}
  static VxBmObjectId fromValue(std::int64_t v) { return VxBmObjectId(v == 0 ? nullptr : VxDbStub::forId(v)); }
  VxDbStub* stub() const noexcept { return m_stub; }
  std::int64_t value() const noexcept { return m_stub ? m_stub->id() : 0; }
  bool isNull() const noexcept { return m_stub == nullptr; }
  // The handle of the element the id names (the stand-in's handle is the id value).
  class VxDbHandle getHandle() const noexcept;
  friend bool operator==(const VxBmObjectId& a, const VxBmObjectId& b) { return a.m_stub == b.m_stub; }
  friend bool operator<(const VxBmObjectId& a, const VxBmObjectId& b) { return a.value() < b.value(); }

 private:
  VxDbStub* m_stub = nullptr;
};

// A 64-bit object handle.
class VX_EXPORT VxDbHandle {
 public:
  VxDbHandle() = default;
  explicit VxDbHandle(std::uint64_t v) : m_v(v) {}
  std::uint64_t value() const noexcept { return m_v; }
  operator std::uint64_t() const noexcept { return m_v; }
  friend bool operator==(const VxDbHandle&, const VxDbHandle&) = default;
  friend auto operator<=>(const VxDbHandle&, const VxDbHandle&) = default;

 private:
  std::uint64_t m_v = 0;
};

inline VxDbHandle VxBmObjectId::getHandle() const noexcept { return VxDbHandle(static_cast<std::uint64_t>(value())); }

struct VxGePoint2d {
  double x = 0, y = 0;
  friend bool operator==(const VxGePoint2d&, const VxGePoint2d&) = default;
  friend bool operator<(const VxGePoint2d& a, const VxGePoint2d& b) {
    return a.x < b.x || (a.x == b.x && a.y < b.y);
  }
};
struct VxGePoint3d {
  double x = 0, y = 0, z = 0;
  friend bool operator==(const VxGePoint3d&, const VxGePoint3d&) = default;
  friend bool operator<(const VxGePoint3d& a, const VxGePoint3d& b) {
    if (a.x != b.x) return a.x < b.x;
    if (a.y != b.y) return a.y < b.y;
    return a.z < b.z;
  }
};
struct VxGeVector2d {
  double x = 0, y = 0;
  friend bool operator==(const VxGeVector2d&, const VxGeVector2d&) = default;
};
struct VxGeVector3d {
  double x = 0, y = 0, z = 0;
  friend bool operator==(const VxGeVector3d&, const VxGeVector3d&) = default;
};
// A transform: 4 x 4 doubles, row by row.
struct VxGeMatrix3d {
  double m[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
  friend bool operator==(const VxGeMatrix3d& a, const VxGeMatrix3d& b) {
    return std::memcmp(a.m, b.m, sizeof a.m) == 0;
  }
};
struct VxGeExtents2d {
  VxGePoint2d min, max;
  friend bool operator==(const VxGeExtents2d&, const VxGeExtents2d&) = default;
};
struct VxGeExtents3d {
  VxGePoint3d min, max;
  friend bool operator==(const VxGeExtents3d&, const VxGeExtents3d&) = default;
};
