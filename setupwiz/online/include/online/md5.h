// MD5 digests (RFC 1321) and their hexadecimal texts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>

#include "win32core/cstring.h"

class CMd5 {
 public:
  CMd5();
  // Digest of all the bytes, finished at once.
  explicit CMd5(const std::string& bytes);
  CMd5(const void* data, std::size_t length);

  // Adds bytes to a digest that is not finished yet.
  void Add(const void* data, std::size_t length);
  // Pads and finishes the digest; a second call does nothing.
  void Finish();
  // 32 lower-case hexadecimal digits, or an empty text before Finish.
  CString GetHex() const;

 private:
  void Transform(const std::uint8_t block[64]);

  bool m_bFinished = false;
  std::uint8_t m_buffer[64] = {};
  std::uint32_t m_count[2] = {0, 0};  // bit count: low, high
  std::uint32_t m_state[4];
  std::uint8_t m_digest[16] = {};
};

std::ostream& operator<<(std::ostream& os, const CMd5& md5);

// isFile false: the digest of the text's UTF-8 bytes. isFile true: the digest
// of the content of the file the text names; empty when it cannot be read.
CString GetMd5String(const CString& text, bool isFile);

// Lower-case hexadecimal digests of bytes.
CString GetMd5Hex(const std::string& bytes);
CString GetMd5Hex(const void* data, std::size_t length);
