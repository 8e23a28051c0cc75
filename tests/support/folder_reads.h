// A folder's readings in this test program, at the program's own readdir,
// which stands in front of the C library's (tests/support/folder_reads.cpp,
// the library folder_reads_seam linked into the program): counted, this
// process's alone, whatever another process reads of the folder
// (FolderReads), or made to fail part way, as a disk's read error fails
// them (FailingListing). A folder is known by its identity (device and
// inode), as the descriptor of the stream read gives it.
#pragma once

#include <cerrno>
#include <filesystem>

class FolderReads {
 public:
  explicit FolderReads(const std::filesystem::path& folder);
  ~FolderReads();
  FolderReads(const FolderReads&) = delete;
  FolderReads& operator=(const FolderReads&) = delete;

  // The readings since the count began (or since the last call): each a
  // stream of the folder read from its start (opened, or rewound), however
  // many entries are read of it. A look at the folder that reads no entry
  // of it is not counted.
  int Count();

 private:
  int id_;
};

class FailingListing {
 public:
  // Every reading of `folder` fails with `error` once `listed` of its
  // entries (but "." and "..") have been read, counted over all its
  // readings from now on.
  explicit FailingListing(const std::filesystem::path& folder, int listed = 1, int error = EIO);
  ~FailingListing();
  FailingListing(const FailingListing&) = delete;
  FailingListing& operator=(const FailingListing&) = delete;

  // The readdir calls failed so far.
  int Failed() const;
};
