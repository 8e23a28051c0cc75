// A case's text with each of its placeholders replaced, in one pass from
// its start: what a replacement brings in (a temporary folder's drawn name
// may hold a placeholder's letters) is never read again as a placeholder.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace vxtest {

inline std::string Placed(const std::string& text, const std::vector<std::pair<std::string, std::string>>& values) {
  std::string out;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t first = std::string::npos;
    const std::pair<std::string, std::string>* which = nullptr;
    for (const auto& value : values) {
      const std::size_t found = value.first.empty() ? std::string::npos : text.find(value.first, at);
      if (found < first || (found == first && which && value.first.size() > which->first.size()))
        first = found, which = &value;
    }
    if (!which) {
      out.append(text, at, std::string::npos);
      break;
    }
    out.append(text, at, first - at);
    out += which->second;
    at = first + which->first.size();
  }
  return out;
}

}  // namespace vxtest
