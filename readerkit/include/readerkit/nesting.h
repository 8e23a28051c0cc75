// How deep a record may hold records of its own kind.
//
// The format sets no bound: a record of link display settings holds further
// display settings in its nested-links map, each a whole record of the same
// class, as deep as the data goes. Every level takes stack, so a stream that
// nests without end would exhaust it and end the process. Deeper than the
// limit below, the read fails as a malformed stream does, with the offset
// where the record that went too deep starts; the levels above it release
// what they built as the exception passes.
#pragma once

#include <string>

#include "vx/base.h"
#include "vx/stream.h"

namespace rk {

inline constexpr int kMostNesting = 256;

// Counts, per thread, the reads of records of class Index of format Version
// under way; one guard lives for the read of one such record.
template <int Version, unsigned Index>
class Nesting {
 public:
  Nesting(VxStreamBuf* b, const char* name) {
    if (depth() >= kMostNesting)
      throw VxStreamError(b->offset(), std::string("records of ") + name + " nest deeper than " +
                                           std::to_string(kMostNesting) + " levels");
    ++depth();
  }
  ~Nesting() { --depth(); }
  Nesting(const Nesting&) = delete;
  Nesting& operator=(const Nesting&) = delete;

 private:
  static int& depth() {
    static thread_local int levels = 0;
    return levels;
  }
};

}  // namespace rk
