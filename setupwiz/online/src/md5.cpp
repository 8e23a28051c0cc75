#include "online/md5.h"

#include <cstring>
#include <ostream>

#include "online/cloudtransfer.h"
#include "win32core/file.h"

namespace {

inline std::uint32_t F(std::uint32_t x, std::uint32_t y, std::uint32_t z) { return (x & y) | (~x & z); }
inline std::uint32_t G(std::uint32_t x, std::uint32_t y, std::uint32_t z) { return (x & z) | (y & ~z); }
inline std::uint32_t H(std::uint32_t x, std::uint32_t y, std::uint32_t z) { return x ^ y ^ z; }
inline std::uint32_t I(std::uint32_t x, std::uint32_t y, std::uint32_t z) { return y ^ (x | ~z); }
inline std::uint32_t Rotl(std::uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// Per round: the shift amounts, and the sine-derived constants
// floor(abs(sin(i + 1)) * 2^32).
constexpr int kShift[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};
constexpr std::uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

}  // namespace

CMd5::CMd5() : m_state{0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476} {}

CMd5::CMd5(const std::string& bytes) : CMd5() {
  Add(bytes.data(), bytes.size());
  Finish();
}

CMd5::CMd5(const void* data, std::size_t length) : CMd5() {
  Add(data, length);
  Finish();
}

void CMd5::Transform(const std::uint8_t block[64]) {
  std::uint32_t x[16];
  for (int i = 0; i < 16; ++i)
    x[i] = static_cast<std::uint32_t>(block[i * 4]) | (static_cast<std::uint32_t>(block[i * 4 + 1]) << 8) |
           (static_cast<std::uint32_t>(block[i * 4 + 2]) << 16) | (static_cast<std::uint32_t>(block[i * 4 + 3]) << 24);
  std::uint32_t a = m_state[0], b = m_state[1], c = m_state[2], d = m_state[3];
  for (int i = 0; i < 64; ++i) {
    const int round = i / 16;
    std::uint32_t f;
    int k;
    switch (round) {
      case 0:
        f = F(b, c, d);
        k = i;
        break;
      case 1:
        f = G(b, c, d);
        k = (5 * i + 1) % 16;
        break;
      case 2:
        f = H(b, c, d);
        k = (3 * i + 5) % 16;
        break;
      default:
        f = I(b, c, d);
        k = (7 * i) % 16;
        break;
    }
    const std::uint32_t t = d;
    d = c;
    c = b;
    b = b + Rotl(a + f + x[k] + kSine[i], kShift[round][i % 4]);
    a = t;
  }
  m_state[0] += a;
  m_state[1] += b;
  m_state[2] += c;
  m_state[3] += d;
}

void CMd5::Add(const void* data, std::size_t length) {
  if (m_bFinished || length == 0) return;
  const auto* input = static_cast<const std::uint8_t*>(data);
  std::size_t index = (m_count[0] >> 3) & 0x3f;
  const std::uint64_t bits = static_cast<std::uint64_t>(length) << 3;
  const std::uint32_t low = m_count[0];
  m_count[0] += static_cast<std::uint32_t>(bits);
  m_count[1] += static_cast<std::uint32_t>(bits >> 32) + (m_count[0] < low ? 1 : 0);
  std::size_t i = 0;
  const std::size_t room = 64 - index;
  if (length >= room) {
    std::memcpy(m_buffer + index, input, room);
    Transform(m_buffer);
    for (i = room; i + 63 < length; i += 64) Transform(input + i);
    index = 0;
  }
  std::memcpy(m_buffer + index, input + i, length - i);
}

void CMd5::Finish() {
  if (m_bFinished) return;
  std::uint8_t bits[8];
  for (int i = 0; i < 4; ++i) {
    bits[i] = static_cast<std::uint8_t>(m_count[0] >> (8 * i));
    bits[i + 4] = static_cast<std::uint8_t>(m_count[1] >> (8 * i));
  }
  const std::size_t index = (m_count[0] >> 3) & 0x3f;
  const std::size_t padLength = index < 56 ? 56 - index : 120 - index;
  std::uint8_t padding[64] = {0x80};
  Add(padding, padLength);
  Add(bits, 8);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) m_digest[i * 4 + j] = static_cast<std::uint8_t>(m_state[i] >> (8 * j));
  m_bFinished = true;
  std::memset(m_buffer, 0, sizeof m_buffer);
}

CString CMd5::GetHex() const {
  CString hex;
  if (!m_bFinished) return hex;
  for (std::uint8_t b : m_digest) hex.AppendFormat(u"%02x", static_cast<unsigned>(b));
  return hex;
}

std::ostream& operator<<(std::ostream& os, const CMd5& md5) { return os << md5.GetHex(); }

CString GetMd5Hex(const std::string& bytes) { return CMd5(bytes).GetHex(); }

CString GetMd5Hex(const void* data, std::size_t length) { return CMd5(data, length).GetHex(); }

CString GetMd5String(const CString& text, bool isFile) {
  if (!isFile) return GetMd5Hex(CCloudTransfer::ToMultiByte(text, CP_UTF8));
  CFile file;
  if (!file.Open(text, CFile::modeRead | CFile::shareDenyNone)) return CString();
  try {
    const ULONGLONG size = file.GetLength();
    if (size > 0xFFFFFFFFull) return CString();
    std::string content(static_cast<std::size_t>(size), '\0');
    const UINT read = size ? file.Read(content.data(), static_cast<UINT>(size)) : 0;
    if (read != size) return CString();
    return GetMd5Hex(content);
  } catch (const CException&) {
    return CString();
  }
}
