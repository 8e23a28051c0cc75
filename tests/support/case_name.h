// The name of a case of a table of cases (a gtest parameter with a text
// `name`), for INSTANTIATE_TEST_SUITE_P.
#pragma once

#include <cctype>
#include <string>

#include <gtest/gtest.h>

// Names a case of a table by its `name`, a text: its words run together,
// each with a capital, everything but letters and digits left out.
struct CaseName {
  template <class Case>
  std::string operator()(const ::testing::TestParamInfo<Case>& info) const {
    std::string out;
    bool wordStart = true;
    for (const char* p = info.param.name; *p; ++p) {
      const unsigned char ch = static_cast<unsigned char>(*p);
      if (ch == '\'') continue;  // "folder's" is one word
      if (!std::isalnum(ch)) {
        wordStart = true;
        continue;
      }
      out += wordStart ? static_cast<char>(std::toupper(ch)) : static_cast<char>(ch);
      wordStart = false;
    }
    return out;
  }
};
