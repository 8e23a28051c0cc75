#include "job/shelllink.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "win32core/closedfolder.h"
#include "win32core/codepage.h"
#include "win32core/faults.h"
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
  b.reserve(kHeaderSize);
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

constexpr DWORD kErrorDiskFull = 112;

// The Windows error of a host one; a file-size limit stands for a full
// disk, as the stand-in takes it.
DWORD ErrorOf(int e) {
  switch (e) {
    case ENOSPC:
    case EFBIG: return kErrorDiskFull;
    case EEXIST: return ERROR_FILE_EXISTS;
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    default: return ERROR_ACCESS_DENIED;
  }
}

BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

// The host path of the entry `name` of the open folder `dir`, as the
// write-fault count labels its writes.
std::filesystem::path HostPathIn(int dir, const std::string& name) {
  std::error_code ec;
  const std::filesystem::path folder =
      std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(dir), ec);
  return ec ? std::filesystem::path(name) : folder / name;
}

// Removes the entry `name` of the open folder `dir` while it is the file
// `made`, never another put at its name.
void RemoveIfMade(int dir, const std::string& name, const win32::EntryId& made) {
  struct stat there {};
  if (made.ino != 0 && ::fstatat(dir, name.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(there.st_mode) &&
      there.st_dev == made.dev && there.st_ino == made.ino)
    ::unlinkat(dir, name.c_str(), 0);
}

// Makes the file `name` new in the open folder `dir` with the bytes: an
// entry at the name (a link to nothing among them) fails it with EEXIST,
// and is never written through. Made in a folder of another account (the
// user's profile), the file is that account's, as a new entry inherits its
// folder's access on Windows. A file cut short (a full disk) is removed
// again while it is still the one made.
bool MakeNew(int dir, const std::string& name, const std::vector<std::uint8_t>& bytes, win32::EntryId& id) {
  if (win32::faults::Fails(win32::faults::Kind::kCreate, HostPathIn(dir, name))) return false;
  const int fd = ::openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  struct stat made {}, folder {};
  bool ok = ::fstat(fd, &made) == 0 && ::fchmod(fd, 0644) == 0;
  if (ok && ::fstat(dir, &folder) == 0 && folder.st_uid != ::geteuid() && made.st_nlink == 1)
    (void)::fchown(fd, folder.st_uid, folder.st_gid);
  ok = ok && win32::faults::WriteAll(fd, bytes.data(), bytes.size());
  const int error = errno;
  ok = ::close(fd) == 0 && ok;
  id = {static_cast<unsigned long long>(made.st_dev), static_cast<unsigned long long>(made.st_ino)};
  if (!ok) {
    RemoveIfMade(dir, name, id);
    errno = error != 0 ? error : EIO;
  }
  return ok;
}

}  // namespace

BOOL CShellLink::SaveIn(int folder, LPCWSTR name, bool replace, win32::EntryId* madeNew) const {
  if (madeNew) *madeNew = {};
  if (folder < 0 || !name || !*name) return Fail(ERROR_INVALID_PARAMETER);
  const std::string entry = win32::Utf16ToUtf8(name);
  const std::vector<std::uint8_t> bytes = EncodeShellLink(m_data);
  win32::EntryId made;
  if (MakeNew(folder, entry, bytes, made)) {
    if (madeNew) *madeNew = made;
    return TRUE;
  }
  if (errno != EEXIST || !replace) return Fail(ErrorOf(errno));
  // A link that is there (a repair's) is replaced whole, by a file written
  // beside it and renamed over it, and only while it is the file looked at
  // here: rewritten in place, a full disk would leave no link. A host link
  // put at the name is an entry of its own, never followed: it is taken
  // away, and the file made new in its place. Any other entry (a folder)
  // is left as it is.
  struct stat now {};
  if (::fstatat(folder, entry.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0) return Fail(ErrorOf(errno));
  if (S_ISLNK(now.st_mode)) {
    if (::unlinkat(folder, entry.c_str(), 0) != 0 || !MakeNew(folder, entry, bytes, made)) return Fail(ErrorOf(errno));
    if (madeNew) *madeNew = made;
    return TRUE;
  }
  if (!S_ISREG(now.st_mode) || (now.st_mode & S_IWUSR) == 0) return Fail(ERROR_ACCESS_DENIED);
  if (win32::faults::Fails(win32::faults::Kind::kData, HostPathIn(folder, entry))) return Fail(kErrorDiskFull);
  // Written by this account, as a data file: no owner, group or mode of
  // the file found comes with the new link.
  struct stat was = now;
  was.st_mode = S_IFREG | 0644;
  was.st_uid = ::geteuid();
  was.st_gid = ::getegid();
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (!win32::PutBackFile(folder, entry, text, was, now)) return Fail(ErrorOf(errno));
  return TRUE;
}

void RemoveMadeLink(int folder, LPCWSTR name, const win32::EntryId& made) {
  if (folder >= 0 && name) RemoveIfMade(folder, win32::Utf16ToUtf8(name), made);
}

bool ReadShellLinkFile(LPCWSTR linkPath, ShellLinkData& out) {
  std::filesystem::path host;
  if (!linkPath || !win32::MapPath(linkPath, host)) return false;
  std::ifstream in(win32::ReachedPath(host).Path(), std::ios::binary);
  if (!in) return false;
  const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return DecodeShellLink(bytes, out);
}
