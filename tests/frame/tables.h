// The module's registration tables as its text files state them, read
// independently of the generators, for comparison with what the module does.
#pragma once

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "version_data.h"

namespace frametest {

struct Group {
  unsigned index;
  std::string modelClass;  // "-" when the module has no reader for the index
  std::vector<std::string> hooks;
};

struct Tables {
  std::map<std::string, std::vector<std::string>> callbacks;  // class -> loader functions
  std::vector<Group> groups;                                   // registration order
  std::vector<unsigned> factoryRows;                           // registration order
  std::vector<std::string> propertyNames;                      // build order
};

inline std::vector<std::vector<std::string>> words(const std::string& file) {
  std::ifstream in(std::string(FRAME_TABLES) + "/" + file);
  if (!in) throw std::runtime_error("cannot read " + file);
  std::vector<std::vector<std::string>> lines;
  for (std::string line; std::getline(in, line);) {
    line = line.substr(0, line.find('#'));
    std::istringstream s(line);
    std::vector<std::string> w;
    for (std::string x; s >> x;) w.push_back(x);
    if (!w.empty()) lines.push_back(w);
  }
  return lines;
}

inline const Tables& tables() {
  static const Tables t = [] {
    Tables t;
    for (const auto& w : words("compose.txt")) {
      if (w[0] == "callback") {
        t.callbacks[w[1]] = {w.begin() + 2, w.end()};
      } else {
        Group g{static_cast<unsigned>(std::stoul(w[1])), w[2], {w.begin() + 4, w.end()}};
        t.groups.push_back(g);
      }
    }
    for (const auto& w : words("factories.txt")) t.factoryRows.push_back(static_cast<unsigned>(std::stoul(w[0])));
    for (const auto& w : words("property_names.txt")) t.propertyNames.push_back(w[0]);
    return t;
  }();
  return t;
}

// Where `what` stands in `lines`, or -1.
inline long position(const std::vector<std::string>& lines, const std::string& what) {
  auto it = std::find(lines.begin(), lines.end(), what);
  return it == lines.end() ? -1 : it - lines.begin();
}

inline std::string line(const char* op, unsigned index) { return std::string(op) + " " + std::to_string(index); }
inline std::string line(const char* op, const char* name) { return std::string(op) + " " + name; }

// The container journal of one run of the module's initContainer.
inline std::vector<std::string> expectedAdds() {
  std::vector<std::string> out{"addFastReader"};
  for (const Group& g : tables().groups)
    for (std::size_t i = 0; i < g.hooks.size(); ++i) out.push_back(line("addComposeForLoad", g.index));
  for (unsigned index : tables().factoryRows) out.push_back(line("addReadersFactory", index));
  return out;
}

// The container journal of one run of uninitContainer.
inline std::vector<std::string> expectedRemovals() {
  std::vector<std::string> out{"removeFastReader"};
  for (const Group& g : tables().groups) out.push_back(line("removeComposeForLoad", g.index));
  std::vector<unsigned> rows = tables().factoryRows;
  rows.insert(rows.end(), kVersion.removedWithoutRow.begin(), kVersion.removedWithoutRow.end());
  std::sort(rows.begin(), rows.end());
  for (unsigned index : rows) out.push_back(line("removeReadersFactory", index));
  return out;
}

}  // namespace frametest
