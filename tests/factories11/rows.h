// The factory table as its text states it (class index and value type) and
// how the build serves each row (the generator's factory_readers.txt).
#pragma once

#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace factories11 {

struct Row {
  unsigned index;
  std::string type;    // the value type the table gives
  std::string how;     // host, shared, described or none
  std::string detail;  // the host reader, the format-2018 index ...
};

inline std::vector<Row> rows() {
  std::map<unsigned, Row> byIndex;
  {
    std::ifstream in(std::string(BIMLOAD2011_TABLES) + "/factories.txt");
    if (!in) throw std::runtime_error("cannot read factories.txt");
    for (std::string line; std::getline(in, line);) {
      std::istringstream s(line.substr(0, line.find('#')));
      Row r{};
      if (s >> r.index >> r.type) byIndex[r.index] = r;
    }
  }
  std::ifstream in(BIMLOAD2011_FACTORY_READERS);
  if (!in) throw std::runtime_error("cannot read factory_readers.txt");
  for (std::string line; std::getline(in, line);) {
    std::istringstream s(line);
    unsigned index = 0;
    std::string how;
    if (!(s >> index >> how)) continue;
    Row& r = byIndex.at(index);
    r.how = how;
    std::getline(s >> std::ws, r.detail);
  }
  std::vector<Row> out;
  for (auto& [_, r] : byIndex) out.push_back(r);
  return out;
}

// The shape a row's variant starts with, by the kind of its value type.
inline std::string kindPrefix(const std::string& type) {
  auto starts = [&](const char* p) { return type.rfind(p, 0) == 0; };
  if (starts("VxSmartPtr<")) return "obj:";
  if (starts("std::pair<")) return "[";
  if (starts("std::map<")) return "271[";
  if (starts("std::set<") || starts("VxArrayEx<VxBmObjectId")) return "269[";
  if (starts("VxArrayEx<VxTfVariant")) return "271[";
  if (type == "VxTfVariant") return "[";
  if (type == "__int64") return "i64:";
  if (type == "VxDbHandle") return "u64:";
  if (type == "VxBmObjectId") return "stub:";
  return "blob:" + type + "/";
}

}  // namespace factories11
