// One read of a record's bytes through a readers factory of a loaded module,
// in a reading session of its own, and how it ended: the damaged-records test
// and the libFuzzer targets judge a read alike.
#pragma once

#include <cstdint>
#include <exception>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "vx/container.h"
#include "vx/model.h"
#include "vx/report.h"
#include "vx/stream.h"
#include "vx/variant.h"

namespace fuzz {

// The class indices with a readers factory, in order.
inline std::vector<unsigned> factoryRows(const VxBm::Format::ClassesContainer* container) {
  // Above every class index either module registers.
  constexpr unsigned kIndexLimit = 8192;
  std::vector<unsigned> rows;
  for (unsigned index = 0; index < kIndexLimit; ++index) {
    if (container->readersFactory(index)) rows.push_back(index);
  }
  return rows;
}

// The rows of a format-2011 module whose factory reads a format-2018
// class's record (its class index by the row's), as the generator's table
// of how each factory reads (FUZZ_FACTORY_READERS) says: lines
// "INDEX shared INDEX2018".
inline std::map<unsigned, unsigned> sharedRows() {
  std::map<unsigned, unsigned> rows;
#ifdef FUZZ_FACTORY_READERS
  std::ifstream in(FUZZ_FACTORY_READERS);
  if (!in) throw std::runtime_error("cannot read " FUZZ_FACTORY_READERS);
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    unsigned index = 0, other = 0;
    std::string how;
    if (words >> index >> how >> other && how == "shared") rows[index] = other;
  }
#endif
  return rows;
}

// Writes the sample record that the factory of a row reads: the sample of
// the row's own class, or of the format-2018 class whose reader it shares.
// False when there is none.
inline bool writeRowSample(int version, unsigned index, vx::StreamWriter& out) {
  if (vx::writeSample(version, index, out)) return true;
  static const std::map<unsigned, unsigned> shared = sharedRows();
  const auto it = shared.find(index);
  if (it == shared.end()) return false;
  out = vx::StreamWriter();
  return vx::writeSample(2018, it->second, out);
}

// How a read ended.
enum class End { Result, HostError, StandardError, Foreign };

inline End readOnce(VxBm::Format::ClassesContainer* container, unsigned index,
                    const std::vector<std::uint8_t>& bytes) {
  const auto* factory = container->readersFactory(index);
  vx::ReadingSession session(container);
  VxStreamBuf stream(bytes);
  try {
    VxTfVariant v = (*factory)(session.context(), &stream);
    return End::Result;
  } catch (const VxError&) {
    return End::HostError;
  } catch (const std::exception&) {
    // A lookup of a missing storage key, for one, fails as the standard map does.
    return End::StandardError;
  } catch (...) {
    return End::Foreign;
  }
}

}  // namespace fuzz
