// A read-only file outside the machine root, which no call of the machine
// may change, in a temporary folder of its own that goes with the object,
// however the test ends.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "support/machine_root.h"

namespace machinetest {

class OutsideFile {
 public:
  OutsideFile() : folder_(machinetest::MakeTempRoot("vxoutside")), file_(folder_ / "precious") {
    machinetest::WriteHostFile(file_, kBytes);
    using std::filesystem::perms;
    std::filesystem::permissions(file_, perms::owner_read | perms::group_read | perms::others_read);
  }
  ~OutsideFile() { machinetest::RemoveTestFolder(folder_); }
  const std::filesystem::path& path() const { return file_; }
  const std::filesystem::path& folder() const { return folder_; }
  // What changed in it; empty when nothing did.
  std::string Changes() const {
    struct stat st {};
    if (::stat(file_.c_str(), &st) != 0) return "it is gone";
    std::string out;
    if ((st.st_mode & 07777) != 0444) out += "its mode is " + std::to_string(st.st_mode & 07777) + "; ";
    if (machinetest::ReadHostFile(file_) != kBytes) out += "its bytes are " + machinetest::ReadHostFile(file_);
    return out;
  }

 private:
  static constexpr const char* kBytes = "not the machine's";
  std::filesystem::path folder_, file_;
};

}  // namespace machinetest
