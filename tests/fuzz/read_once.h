// One read of a record's bytes through a readers factory of a loaded module,
// in a reading session of its own, and how it ended: the damaged-records test
// and the libFuzzer targets judge a read alike.
#pragma once

#include <cstdint>
#include <exception>
#include <vector>

#include "vx/container.h"
#include "vx/model.h"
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
