/* Gives a host account an access-list entry that lets it read, write and
 * enter a file or folder, as a package that opens one to every user would:
 * the entry and a mask of rwx, the owner, the group and the others as the
 * entry's mode has them. One setxattr of the list's own bytes, so that no
 * tool or interpreter of the host is needed, in the test's own process
 * (GiveWriteEntry) or as a step of a shell command run at a seam
 * (give_write_entry.c, a program of the tests' own). Plain C, for that
 * program, which is built without the sanitizers as the seams are. */
#pragma once

#include <errno.h>
#include <stdint.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/xattr.h>

/* One entry of the list as the kernel keeps it: tag, permissions, id, each
 * little-endian. */
static inline unsigned char* AccessListEntry(unsigned char* at, unsigned tag, unsigned perm, uint32_t id) {
  const unsigned char bytes[8] = {(unsigned char)tag,        (unsigned char)(tag >> 8), (unsigned char)perm,
                                  (unsigned char)(perm >> 8), (unsigned char)id,         (unsigned char)(id >> 8),
                                  (unsigned char)(id >> 16),  (unsigned char)(id >> 24)};
  for (int i = 0; i < 8; ++i) *at++ = bytes[i];
  return at;
}

/* Gives the account `uid` write access to `path` (a link at it followed);
 * 0, or the errno of what failed. */
static inline int GiveWriteEntry(const char* path, uint32_t uid) {
  struct stat st;
  if (stat(path, &st) != 0) return errno;
  const unsigned mode = (unsigned)st.st_mode;
  /* Version 2, then the entries in the kernel's order: by tag, then id. */
  unsigned char list[4 + 5 * 8] = {2, 0, 0, 0};
  unsigned char* at = list + 4;
  at = AccessListEntry(at, 0x01, (mode >> 6) & 7, UINT32_MAX); /* the owner */
  at = AccessListEntry(at, 0x02, 7, uid);                     /* the account */
  at = AccessListEntry(at, 0x04, (mode >> 3) & 7, UINT32_MAX); /* the group */
  at = AccessListEntry(at, 0x10, 7, UINT32_MAX);               /* the mask */
  at = AccessListEntry(at, 0x20, mode & 7, UINT32_MAX);        /* the others */
  return setxattr(path, "system.posix_acl_access", list, (size_t)(at - list), 0) == 0 ? 0 : errno;
}
