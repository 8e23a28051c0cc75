// Damaged records read through a loaded reader module's factories, as the
// host would read a corrupt project file: bits flipped, records cut short,
// counts and lengths set to extremes, bytes replaced by noise. Every read must
// end in a result or a clean exception, and leave no host object or buffer
// alive once the result and the reading session are gone.
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fuzz/read_once.h"
#include "support/live_guard.h"
#include "support/running_module.h"
#include "vx/report.h"

namespace fuzz {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Mutations of each kind per record: enough to reach past the first fields of
// most records while the whole run stays within seconds under the sanitizers.
constexpr int kEachKind = 3;

struct Mutation {
  const char* name;
  void (*apply)(Bytes& bytes, std::mt19937& rng);
};

std::size_t anyOffset(const Bytes& b, std::mt19937& rng) {
  return std::uniform_int_distribution<std::size_t>(0, b.size() - 1)(rng);
}

const Mutation kMutations[] = {
    {"bit flip",
     [](Bytes& b, std::mt19937& rng) {
       b[anyOffset(b, rng)] ^= static_cast<std::uint8_t>(1u << (rng() % 8));
     }},
    {"cut short",
     [](Bytes& b, std::mt19937& rng) { b.resize(anyOffset(b, rng)); }},
    {"extreme word",
     // Counts, lengths and indices are 32-bit words on the wire; any aligned
     // or unaligned word may be one.
     [](Bytes& b, std::mt19937& rng) {
       static const std::uint32_t kWords[] = {0u, 1u, 0x7fffffffu, 0x80000000u, 0xffffffffu, 0x00100000u};
       if (b.size() < 4) return;
       std::size_t at = std::uniform_int_distribution<std::size_t>(0, b.size() - 4)(rng);
       std::uint32_t w = kWords[rng() % std::size(kWords)];
       std::memcpy(b.data() + at, &w, 4);
     }},
    {"noise",
     [](Bytes& b, std::mt19937& rng) {
       std::size_t from = anyOffset(b, rng);
       for (std::size_t i = from; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(rng());
     }},
};

class Fuzz : public vxtest::LiveGuard {
 protected:
  static void SetUpTestSuite() { s_module = new vxtest::RunningModule(FUZZ_MODULE); }
  static void TearDownTestSuite() {
    delete s_module;
    s_module = nullptr;
  }
  static vxtest::RunningModule* s_module;
};

vxtest::RunningModule* Fuzz::s_module = nullptr;

TEST_F(Fuzz, DamagedRecordsEndInAResultOrACleanErrorAndLeaveNothingAlive) {
  std::mt19937 rng(FUZZ_VERSION);
  VxBm::Format::ClassesContainer* container = s_module->container();
  int records = 0, reads = 0, errors = 0, failures = 0;
  std::vector<unsigned> unsampled;
  for (unsigned index : factoryRows(container)) {
    vx::StreamWriter w;
    if (!writeRowSample(FUZZ_VERSION, index, w)) {
      unsampled.push_back(index);
      continue;
    }
    if (w.bytes().empty()) continue;  // nothing to damage
    ++records;
    for (const Mutation& m : kMutations) {
      for (int k = 0; k < kEachKind; ++k) {
        Bytes bytes = w.bytes();
        m.apply(bytes, rng);
        const vx::LiveCounts before = vx::liveCounts();
        const End end = readOnce(container, index, bytes);
        const vx::LiveCounts after = vx::liveCounts();
        ++reads;
        if (end != End::Result) ++errors;
        bool bad = end == End::Foreign || after.objects != before.objects || after.buffers != before.buffers;
        if (bad && ++failures <= 20) {
          ADD_FAILURE() << "class " << index << ", " << m.name << " #" << k
                        << (end == End::Foreign ? ": an exception of no standard type" : "")
                        << ": objects " << before.objects << " -> " << after.objects << ", buffers "
                        << before.buffers << " -> " << after.buffers;
        }
      }
    }
  }
  EXPECT_EQ(failures, 0);
  EXPECT_GT(records, 0);
  // Each row's sample is also its seed in the libFuzzer target's corpus.
  EXPECT_EQ(unsampled, std::vector<unsigned>{}) << "rows whose factory reads no sample record";
  std::printf("format %d: %d records, %d damaged reads, %d ended in an error\n", FUZZ_VERSION, records,
              reads, errors);
}

}  // namespace
}  // namespace fuzz
