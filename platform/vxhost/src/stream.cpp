/*
 * The lowest level of the tagged byte format, in which a value is a tag byte followed by its
 * payload. When reading, expectTag steps over the tag, readBytes copies payload within bounds, and
 * checkCount refuses counts that the remaining bytes cannot satisfy; when one of these fails, it
 * throws with an offset and leaves the position unmoved. The writing methods put fields in the
 * order in which the readers take them. Strings travel as a count and UTF-16 units, through
 * putString and getString.
 */
#include "vx/stream.h"

#include <cctype>
#include <string>

#include "vx/host_classes.h"
#include "vx/ranged.h"

namespace vx {

const char* tagName(std::uint8_t tag) {
  switch (static_cast<Tag>(tag)) {
    case Tag::Bool: return "bool";
    case Tag::Int32: return "int32";
    case Tag::UInt32: return "uint32";
    case Tag::Int16: return "int16";
    case Tag::UInt16: return "uint16";
    case Tag::UInt8: return "uint8";
    case Tag::Double: return "double";
    case Tag::Float: return "float";
    case Tag::String: return "string";
    case Tag::Point2d: return "point2d";
    case Tag::Point3d: return "point3d";
    case Tag::Vector2d: return "vector2d";
    case Tag::Vector3d: return "vector3d";
    case Tag::Extents2d: return "extents2d";
    case Tag::Extents3d: return "extents3d";
    case Tag::Matrix3d: return "matrix3d";
    case Tag::CondInt16: return "cond16";
    case Tag::StaticInt: return "static integer";
    case Tag::ObjectPtr: return "object";
    case Tag::Common: return "common record";
    default: break;
  }
  if (tag == kHostRecordTag) return "host class record";
  // Tags outside the enum may still belong to a ranged reader; null means this one does not.
  if (const char* n = rangedReaderName(tag)) return n;
  return "unknown";
}

namespace {

// A tag's name after its indefinite article: "an int32", "a uint32", "an
// unknown". The names are spoken as written, and a "u" that starts one
// sounds as "you" except in "un..." (not "uni...").
std::string withArticle(const char* name) {
  // The cast matters: std::tolower is undefined for negative values other than EOF, which a signed
  // char can hold.
  const auto lower = [](char ch) { return static_cast<char>(std::tolower(static_cast<unsigned char>(ch))); };
  const char c = lower(name[0]);
  // Each look further on is made only past a letter, never past the end.
  const bool vowel = c == 'a' || c == 'e' || c == 'i' || c == 'o' ||
                     (c == 'u' && lower(name[1]) == 'n' && lower(name[2]) != 'i');
  return std::string(vowel ? "an " : "a ") + name;
}

}  // namespace

}  // namespace vx

// The position moves only on a match, so the offset in the error is that of the tag byte.
void VxStreamBuf::expectTag(std::uint8_t tag) {
  if (m_pos >= m_size)
    throw VxStreamError(m_pos, "end of stream where " + vx::withArticle(vx::tagName(tag)) + " was expected");
  std::uint8_t got = m_data[m_pos];
  if (got != tag)
    throw VxStreamError(m_pos, "found " + vx::withArticle(vx::tagName(got)) + " (tag " + std::to_string(got) +
                                   ") where " + vx::withArticle(vx::tagName(tag)) + " was expected");
  ++m_pos;
}

void VxStreamBuf::readBytes(void* out, std::size_t n) {
  // Compared by subtraction because m_pos + n could wrap round for a huge n. The difference cannot
  // wrap while m_pos is at most m_size, which this check preserves.
  if (n > m_size - m_pos)
    throw VxStreamError(m_pos, "stream ends " + std::to_string(m_size - m_pos) + " bytes in, " +
                                   std::to_string(n) + " needed");
  std::memcpy(out, m_data + m_pos, n);
  m_pos += n;
}

std::int32_t VxStreamBuf::checkCount(std::int32_t count, std::size_t minItemBytes, std::size_t countOffset) const {
  // Division avoids an overflow that count * minItemBytes could have. With 9 bytes left and 2 per
  // item, 4 items pass and 5 throw. Negative counts and a minimum of 0 go through unchecked, so
  // callers must deal with a negative count themselves.
  if (count > 0 && minItemBytes > 0 && static_cast<std::size_t>(count) > remaining() / minItemBytes)
    throw VxStreamError(countOffset, "count " + std::to_string(count) + " exceeds what the stream still holds (" +
                                         std::to_string(remaining()) + " bytes)");
  return count;
}

namespace vx {

void StreamWriter::putString(const VxString& v) {
  // Writes no tag; writeString adds it. The length has to count UTF-16 units, since getString
  // reads exactly that many, and a character outside the basic plane takes two.
  put(static_cast<std::int32_t>(v.length()));
  for (char16_t c : v.str()) put(static_cast<std::uint16_t>(c));
}

void StreamWriter::writeString(const VxString& v) {
  tag(Tag::String);
  putString(v);
}

void StreamWriter::writeExtents2d(const VxGeExtents2d& v) {
  tag(Tag::Extents2d);
  put(v.min.x); put(v.min.y); put(v.max.x); put(v.max.y);
}

void StreamWriter::writeExtents3d(const VxGeExtents3d& v) {
  tag(Tag::Extents3d);
  put(v.min.x); put(v.min.y); put(v.min.z); put(v.max.x); put(v.max.y); put(v.max.z);
}

void StreamWriter::writeMatrix3d(const VxGeMatrix3d& v) {
  tag(Tag::Matrix3d);
  for (auto& row : v.m)
    for (double d : row) put(d);
}

VxString getString(VxStreamBuf& s) {
  std::size_t at = s.offset();
  std::int32_t n = s.get<std::int32_t>();
  // Must come before the conversion to size_t, which would turn -1 into an enormous length;
  // checkCount lets negative values pass.
  if (n < 0) throw VxStreamError(at, "negative string length " + std::to_string(n));
  // A unit takes 2 bytes. Checking before the string is allocated keeps a corrupt length from
  // claiming gigabytes.
  s.checkCount(n, 2, at);
  std::u16string out(static_cast<std::size_t>(n), u'\0');
  for (auto& c : out) c = static_cast<char16_t>(s.get<std::uint16_t>());
  return VxString(std::move(out));
}

}  // namespace vx
