#include "job/shelllink.h"

#include <fstream>
#include <iterator>

#include "win32core/codepage.h"
#include "win32core/file.h"
#include "win32core/machine.h"

namespace {

constexpr std::uint32_t kHeaderSize = 0x4C;
// 00021401-0000-0000-C000-000000000046, in its stored byte order.
constexpr std::uint8_t kLinkClsid[16] = {0x01, 0x14, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,
                                         0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};
constexpr std::uint32_t kLinkInfoHeaderWithUnicode = 0x24;
constexpr std::uint32_t kVolumeIdAndLocalBasePath = 0x1;
constexpr std::uint32_t kDriveFixed = 3;

void Put16(std::vector<std::uint8_t>& b, std::uint16_t v) {
  b.push_back(static_cast<std::uint8_t>(v));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}
void Put32(std::vector<std::uint8_t>& b, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void Set32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
void PutCounted(std::vector<std::uint8_t>& b, const std::u16string& s) {
  Put16(b, static_cast<std::uint16_t>(s.size()));
  for (char16_t c : s) Put16(b, c);
}

class Reader {
 public:
  explicit Reader(const std::vector<std::uint8_t>& b) : m_b(b) {}
  bool Has(std::size_t at, std::size_t n) const { return at <= m_b.size() && n <= m_b.size() - at; }
  std::uint16_t U16(std::size_t at) const { return static_cast<std::uint16_t>(m_b[at] | (m_b[at + 1] << 8)); }
  std::uint32_t U32(std::size_t at) const {
    return static_cast<std::uint32_t>(m_b[at]) | (static_cast<std::uint32_t>(m_b[at + 1]) << 8) |
           (static_cast<std::uint32_t>(m_b[at + 2]) << 16) | (static_cast<std::uint32_t>(m_b[at + 3]) << 24);
  }
  // A zero-terminated ANSI string within [at, end).
  bool Ansi(std::size_t at, std::size_t end, std::string& out) const {
    out.clear();
    for (std::size_t i = at; i < end; ++i) {
      if (m_b[i] == 0) return true;
      out.push_back(static_cast<char>(m_b[i]));
    }
    return false;
  }
  bool Wide(std::size_t at, std::size_t end, std::u16string& out) const {
    out.clear();
    for (std::size_t i = at; i + 1 < end; i += 2) {
      const char16_t c = U16(i);
      if (c == 0) return true;
      out.push_back(c);
    }
    return false;
  }

 private:
  const std::vector<std::uint8_t>& m_b;
};

}  // namespace

std::vector<std::uint8_t> EncodeShellLink(const ShellLinkData& link) {
  std::vector<std::uint8_t> b;
  DWORD flags = kLinkIsUnicode;
  if (!link.target.empty()) flags |= kLinkHasLinkInfo;
  if (!link.name.empty()) flags |= kLinkHasName;
  if (!link.workingDir.empty()) flags |= kLinkHasWorkingDir;
  if (!link.arguments.empty()) flags |= kLinkHasArguments;
  if (!link.iconLocation.empty()) flags |= kLinkHasIconLocation;

  // Header.
  Put32(b, kHeaderSize);
  b.insert(b.end(), std::begin(kLinkClsid), std::end(kLinkClsid));
  Put32(b, flags);
  Put32(b, 0);                    // file attributes
  for (int i = 0; i < 6; ++i) Put32(b, 0);  // creation, access and write times
  Put32(b, 0);                    // file size
  Put32(b, static_cast<std::uint32_t>(link.iconIndex));
  Put32(b, link.showCommand);
  Put16(b, link.hotKey);
  Put16(b, 0);
  Put32(b, 0);
  Put32(b, 0);

  if (flags & kLinkHasLinkInfo) {
    const std::size_t start = b.size();
    Put32(b, 0);  // size, set below
    Put32(b, kLinkInfoHeaderWithUnicode);
    Put32(b, kVolumeIdAndLocalBasePath);
    const std::size_t offsets = b.size();
    for (int i = 0; i < 6; ++i) Put32(b, 0);  // volume id, base path, network, suffix, unicode base, unicode suffix
    // Volume id: fixed drive, no serial number, empty label.
    Set32(b, offsets + 0, static_cast<std::uint32_t>(b.size() - start));
    Put32(b, 0x11);
    Put32(b, kDriveFixed);
    Put32(b, 0);
    Put32(b, 0x10);
    b.push_back(0);
    Set32(b, offsets + 4, static_cast<std::uint32_t>(b.size() - start));
    const std::string ansi = win32::ToCodePage(link.target);
    b.insert(b.end(), ansi.begin(), ansi.end());
    b.push_back(0);
    Set32(b, offsets + 12, static_cast<std::uint32_t>(b.size() - start));
    b.push_back(0);  // common path suffix: empty
    Set32(b, offsets + 16, static_cast<std::uint32_t>(b.size() - start));
    for (char16_t c : link.target) Put16(b, c);
    Put16(b, 0);
    Set32(b, offsets + 20, static_cast<std::uint32_t>(b.size() - start));
    Put16(b, 0);
    Set32(b, start, static_cast<std::uint32_t>(b.size() - start));
  }
  if (flags & kLinkHasName) PutCounted(b, link.name);
  if (flags & kLinkHasWorkingDir) PutCounted(b, link.workingDir);
  if (flags & kLinkHasArguments) PutCounted(b, link.arguments);
  if (flags & kLinkHasIconLocation) PutCounted(b, link.iconLocation);
  Put32(b, 0);  // terminal block
  return b;
}

bool DecodeShellLink(const std::vector<std::uint8_t>& bytes, ShellLinkData& out) {
  Reader r(bytes);
  out = ShellLinkData{};
  if (!r.Has(0, kHeaderSize) || r.U32(0) != kHeaderSize) return false;
  if (!std::equal(std::begin(kLinkClsid), std::end(kLinkClsid), bytes.begin() + 4)) return false;
  out.linkFlags = r.U32(20);
  out.iconIndex = static_cast<int>(r.U32(56));
  out.showCommand = r.U32(60);
  out.hotKey = r.U16(64);
  std::size_t at = kHeaderSize;
  if (out.linkFlags & kLinkHasLinkTargetIDList) {
    if (!r.Has(at, 2)) return false;
    at += 2 + r.U16(at);
  }
  if (out.linkFlags & kLinkHasLinkInfo) {
    if (!r.Has(at, 28)) return false;
    const std::uint32_t size = r.U32(at);
    const std::uint32_t headerSize = r.U32(at + 4);
    if (size < 28 || !r.Has(at, size) || headerSize > size) return false;
    const std::size_t end = at + size;
    if (r.U32(at + 8) & kVolumeIdAndLocalBasePath) {
      bool haveWide = false;
      if (headerSize >= kLinkInfoHeaderWithUnicode) {
        const std::uint32_t wideOffset = r.U32(at + 28);
        if (wideOffset && at + wideOffset < end) haveWide = r.Wide(at + wideOffset, end, out.target);
      }
      if (!haveWide) {
        std::string ansi;
        const std::uint32_t offset = r.U32(at + 16);
        if (offset == 0 || at + offset >= end || !r.Ansi(at + offset, end, ansi)) return false;
        out.target = win32::FromCodePage(ansi);
      }
    }
    at = end;
  }
  const bool unicode = (out.linkFlags & kLinkIsUnicode) != 0;
  auto counted = [&](std::u16string& s) {
    if (!r.Has(at, 2)) return false;
    const std::size_t n = r.U16(at);
    at += 2;
    const std::size_t bytesNeeded = unicode ? n * 2 : n;
    if (!r.Has(at, bytesNeeded)) return false;
    s.clear();
    if (unicode) {
      for (std::size_t i = 0; i < n; ++i) s.push_back(r.U16(at + 2 * i));
    } else {
      s = win32::FromCodePage(std::string(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                                          bytes.begin() + static_cast<std::ptrdiff_t>(at + n)));
    }
    at += bytesNeeded;
    return true;
  };
  std::u16string relative;
  if ((out.linkFlags & kLinkHasName) && !counted(out.name)) return false;
  if ((out.linkFlags & kLinkHasRelativePath) && !counted(relative)) return false;
  if ((out.linkFlags & kLinkHasWorkingDir) && !counted(out.workingDir)) return false;
  if ((out.linkFlags & kLinkHasArguments) && !counted(out.arguments)) return false;
  if ((out.linkFlags & kLinkHasIconLocation) && !counted(out.iconLocation)) return false;
  // Extra data blocks up to the terminal block.
  for (;;) {
    if (!r.Has(at, 4)) return false;
    const std::uint32_t blockSize = r.U32(at);
    if (blockSize < 4) return true;
    if (!r.Has(at, blockSize)) return false;
    at += blockSize;
  }
}

namespace {

// Fails with the error of a file that could not be opened as the last
// error.
BOOL FailWithFileError(const CFileException& error) {
  SetLastError(error.m_lOsError > 0 ? static_cast<DWORD>(error.m_lOsError) : ERROR_ACCESS_DENIED);
  return FALSE;
}

// Writes the link's bytes into the file opened for it; a file cut short (a
// full disk) points nowhere and is removed. One that is to replace another
// is on the disk when it returns: a flush that fails fails the write.
BOOL WriteLinkFile(CFile& file, const std::vector<std::uint8_t>& bytes, bool flush) {
  try {
    file.Write(bytes.data(), static_cast<UINT>(bytes.size()));
    if (flush) file.Flush();
    file.Close();
    return TRUE;
  } catch (const CFileException& e) {
    file.Abort();
    DeleteFileW(file.GetFilePath());
    SetLastError(e.m_lOsError > 0 ? static_cast<DWORD>(e.m_lOsError) : ERROR_WRITE_FAULT);
    return FALSE;
  }
}

}  // namespace

BOOL CShellLink::Save(LPCWSTR linkPath, bool* madeNew) const {
  if (madeNew) *madeNew = false;
  if (!linkPath) return FALSE;
  const std::vector<std::uint8_t> bytes = EncodeShellLink(m_data);
  DWORD attributes = GetFileAttributesW(linkPath);
  CFile file;
  CFileException error;
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    // Made new: an entry put at the name since the look (a link to another
    // file) is never written through; it is replaced below, as a link that
    // was there is.
    if (file.OpenNew(linkPath, &error)) {
      const BOOL written = WriteLinkFile(file, bytes, false);
      if (madeNew) *madeNew = written != FALSE;
      return written;
    }
    if (error.m_lOsError != ERROR_FILE_EXISTS) return FailWithFileError(error);
    attributes = GetFileAttributesW(linkPath);
    if (attributes == INVALID_FILE_ATTRIBUTES) return FailWithFileError(error);
  }
  // A link that is there (a repair's) is written beside it, into this run's
  // temporary file (made new, and removed by the next run should this one
  // be killed), and replaces it only once whole: rewritten in place, a full
  // disk would leave no link.
  if (attributes & FILE_ATTRIBUTE_READONLY) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if (!file.OpenTemporaryFor(linkPath, &error)) return FailWithFileError(error);
  const CString whole = file.GetFilePath();
  if (!WriteLinkFile(file, bytes, true)) return FALSE;
  if (MoveFileExW(whole, linkPath, MOVEFILE_REPLACE_EXISTING)) return TRUE;
  const DWORD moveError = GetLastError();
  DeleteFileW(whole);
  SetLastError(moveError);
  return FALSE;
}

bool ReadShellLinkFile(LPCWSTR linkPath, ShellLinkData& out) {
  std::filesystem::path host;
  if (!linkPath || !win32::MapPath(linkPath, host)) return false;
  std::ifstream in(host, std::ios::binary);
  if (!in) return false;
  const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return DecodeShellLink(bytes, out);
}
