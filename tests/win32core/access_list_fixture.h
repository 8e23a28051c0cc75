// Host access lists (POSIX ACLs) set on an entry by a test, through the
// attribute the kernel keeps them in: the list the administrator (root)
// gives a folder or file.
#pragma once

#include <sys/stat.h>
#include <sys/xattr.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace accesslist {

enum Tag : std::uint16_t { kUserObj = 0x01, kUser = 0x02, kGroupObj = 0x04, kGroup = 0x08, kMask = 0x10, kOther = 0x20 };
struct Entry {
  Tag tag;
  unsigned perm;  // 4 read, 2 write, 1 enter
  long id = -1;
};

// Sets the list `attr` of the entry `p` to exactly `entries` (no entry
// added from its mode, and a mask only where one is given).
inline void SetExactly(const std::filesystem::path& p, const char* attr, std::vector<Entry> entries) {
  std::sort(entries.begin(), entries.end(),
            [](const Entry& a, const Entry& b) { return std::pair(a.tag, a.id) < std::pair(b.tag, b.id); });
  std::string bytes;
  const auto put = [&bytes](std::uint32_t v, int size) {
    for (int k = 0; k < size; ++k) bytes += static_cast<char>((v >> (8 * k)) & 0xFF);
  };
  put(2, 4);
  for (const Entry& e : entries) {
    put(e.tag, 2);
    put(e.perm, 2);
    put(e.id < 0 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(e.id), 4);
  }
  const std::string name = std::string("system.posix_acl_") + attr;
  ASSERT_EQ(::setxattr(p.c_str(), name.c_str(), bytes.data(), bytes.size(), 0), 0)
      << p << ": " << std::strerror(errno);
}

// Sets the list `attr` ("access" or "default") of the entry `p`: the
// owner's, the group's and others' entries from its mode, then `extra`
// with a mask of `mask`.
inline void Set(const std::filesystem::path& p, const char* attr, std::vector<Entry> extra, unsigned mask = 7) {
  struct stat st {};
  ASSERT_EQ(::lstat(p.c_str(), &st), 0) << p;
  std::vector<Entry> list{{kUserObj, (st.st_mode >> 6) & 7u}, {kGroupObj, (st.st_mode >> 3) & 7u}};
  for (const Entry& e : extra) list.push_back(e);
  list.push_back({kMask, mask});
  list.push_back({kOther, st.st_mode & 7u});
  SetExactly(p, attr, std::move(list));
}

// Whether the entry `p` has a list `attr` ("access" or "default").
inline bool Has(const std::filesystem::path& p, const char* attr) {
  return ::getxattr(p.c_str(), (std::string("system.posix_acl_") + attr).c_str(), nullptr, 0) >= 0;
}

}  // namespace accesslist
