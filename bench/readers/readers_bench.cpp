// Every described record of a module, its sample read through the loaded
// module's readers factories, against a plain decode of the same bytes (the
// primitive and wire reads only: no objects, no context, no queue). Records
// and bytes per second of each, and the ratio of the factories' rate to the
// decode's, measured alternately in one benchmark.
//
// The factories read in batches of kBatch records per reading session (one
// recording hook, as the tests read): the session, and the objects, storages
// and queue entries the batch leaves in it, are made and released inside the
// timed region, as a load does.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "vxmodel/ranged_objects.h"
#include "readerkit/decode.h"
#include "support/running_module.h"
#include "vx/host_classes.h"
#include "vx/journal.h"
#include "vx/model.h"
#include "vx/report.h"
#include "vx/stream.h"
#include "vx/variant.h"

namespace vx::probe {
bool decode2018(unsigned index, VxStreamBuf* b);
bool decode2011(unsigned index, VxStreamBuf* b);
}  // namespace vx::probe

namespace {

// The record that a polymorphic member's object header names: a described
// record, a host class's record (its tag alone), or format 2011's plan view
// range, which the module reads with the host's reader.
template <int Version>
bool decodeNamed(unsigned index, VxStreamBuf* b) {
  if (Version == 2018 ? vx::probe::decode2018(index, b) : vx::probe::decode2011(index, b)) return true;
  if (vx::hostClass(Version, index)) {
    b->expectTag(vx::kHostRecordTag);
    return true;
  }
  if (Version == 2011 && index == 1971) {
    rk::Decode<rk::Ranged<PlanViewRange2201120110Reader>>::decode(b);
    return true;
  }
  return false;
}

constexpr unsigned kIndexLimit = 8192;  // above every class index either module registers
constexpr std::size_t kBatch = 32;

struct Entry {
  unsigned index;
  const VxBm::Format::ClassesContainer::ReadersFactory* factory;
  std::vector<std::uint8_t> bytes;
};

class Mix {
 public:
  explicit Mix(int version)
      : m_module(version == 2018 ? MODULE_2018 : MODULE_2011),
        m_decode(version == 2018 ? &vx::probe::decode2018 : &vx::probe::decode2011) {
    rk::decodeNamed = version == 2018 ? &decodeNamed<2018> : &decodeNamed<2011>;
    VxBm::Format::ClassesContainer* container = m_module.container();
    for (unsigned index = 0; index < kIndexLimit; ++index) {
      const auto* factory = container->readersFactory(index);
      vx::StreamWriter w;
      if (!vx::writeSample(version, index, w)) {
        // A described record whose sample nests a record not described yet.
        if (factory && described(index)) ++m_withoutSample;
        continue;
      }
      // A described record (some take no bytes at all): the plain decode
      // knows it and takes every byte, and so does the factory.
      VxStreamBuf d(w.bytes());
      if (!m_decode(index, &d)) continue;  // a row of a host reader
      if (!factory) {
        ++m_withoutRow;  // read only inside other records (a base part, a nested record)
        continue;
      }
      if (!d.atEnd()) {
        std::fprintf(stderr, "format %d, class %u: the decode leaves %zu bytes\n", version, index, d.remaining());
        ++m_mismatches;
        continue;
      }
      {
        vx::ReadingSession session(container);
        VxStreamBuf s(w.bytes());
        try {
          VxTfVariant v = (*factory)(session.context(), &s);
        } catch (const std::exception& e) {
          std::fprintf(stderr, "format %d, class %u: %s\n", version, index, e.what());
          ++m_mismatches;
          continue;
        }
        if (!s.atEnd()) {
          std::fprintf(stderr, "format %d, class %u: the factory leaves %zu bytes\n", version, index, s.remaining());
          ++m_mismatches;
          continue;
        }
      }
      m_bytes += w.bytes().size();
      m_entries.push_back({index, factory, w.bytes()});
    }
  }
  ~Mix() { vx::clearJournal(); }

  void factories() {
    VxBm::Format::ClassesContainer* container = m_module.container();
    for (std::size_t at = 0; at < m_entries.size(); at += kBatch) {
      vx::ReadingSession session(container);
      const VxBmExDynamicTypeReadingContext c = session.context();
      const std::size_t end = std::min(at + kBatch, m_entries.size());
      for (std::size_t i = at; i < end; ++i) {
        const Entry& e = m_entries[i];
        VxStreamBuf s(e.bytes);
        VxTfVariant v = (*e.factory)(c, &s);
        benchmark::DoNotOptimize(&v);
      }
    }
  }
  void decode() {
    for (const Entry& e : m_entries) {
      VxStreamBuf s(e.bytes);
      benchmark::DoNotOptimize(m_decode(e.index, &s));
    }
  }
  std::size_t records() const { return m_entries.size(); }
  std::size_t bytes() const { return m_bytes; }
  int mismatches() const { return m_mismatches; }
  int withoutRow() const { return m_withoutRow; }
  int withoutSample() const { return m_withoutSample; }

 private:
  bool described(unsigned index) const {
    VxStreamBuf none(nullptr, 0);
    try {
      return m_decode(index, &none);
    } catch (const std::exception&) {
      return true;  // it knows the record, which needs bytes
    }
  }
  vxtest::RunningModule m_module;
  bool (*m_decode)(unsigned, VxStreamBuf*);
  std::vector<Entry> m_entries;
  std::size_t m_bytes = 0;
  int m_mismatches = 0;
  int m_withoutRow = 0;
  int m_withoutSample = 0;
};

void count(benchmark::State& state, const Mix& mix) {
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * mix.records()));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * mix.bytes()));
  state.counters["records"] = static_cast<double>(mix.records());
  if (mix.mismatches()) state.SkipWithError("records whose factory read or decode does not take their bytes");
}

void BM_Factories(benchmark::State& state) {
  Mix mix(static_cast<int>(state.range(0)));
  for (auto _ : state) mix.factories();
  count(state, mix);
}
BENCHMARK(BM_Factories)->Arg(2018)->Arg(2011)->Unit(benchmark::kMillisecond);

void BM_PlainDecode(benchmark::State& state) {
  Mix mix(static_cast<int>(state.range(0)));
  for (auto _ : state) mix.decode();
  count(state, mix);
}
BENCHMARK(BM_PlainDecode)->Arg(2018)->Arg(2011)->Unit(benchmark::kMillisecond);

// Both, alternating: records/s and MB/s of each, and the factories' rate as
// a fraction of the decode's (1 would mean the frame costs nothing beyond
// reading the bytes).
void BM_FactoriesAgainstDecode(benchmark::State& state) {
  Mix mix(static_cast<int>(state.range(0)));
  using Clock = std::chrono::steady_clock;
  // A run right after the tree's build has read low (a ratio of 0.05 and
  // 0.08 where the next run gave 0.09): both reads run for a second before
  // anything is timed, so that the module's and the model's code and the
  // allocator's pages are in before the first timed round; once per format
  // and process (the library calls this function again for each run it
  // times).
  static std::set<int> warmed;
  if (warmed.insert(static_cast<int>(state.range(0))).second) {
    for (const auto start = Clock::now(); Clock::now() - start < std::chrono::seconds(1);) {
      mix.factories();
      mix.decode();
    }
  }
  Clock::duration factories{}, decode{};
  for (auto _ : state) {
    auto t0 = Clock::now();
    mix.factories();
    auto t1 = Clock::now();
    mix.decode();
    auto t2 = Clock::now();
    factories += t1 - t0;
    decode += t2 - t1;
  }
  const double n = static_cast<double>(state.iterations());
  const double fs = std::chrono::duration<double>(factories).count();
  const double ds = std::chrono::duration<double>(decode).count();
  const double records = static_cast<double>(mix.records()), mb = static_cast<double>(mix.bytes()) / 1e6;
  state.counters["records"] = records;
  state.counters["no_row"] = mix.withoutRow();
  state.counters["no_sample"] = mix.withoutSample();
  state.counters["fact_rec/s"] = records * n / fs;
  state.counters["fact_MB/s"] = mb * n / fs;
  state.counters["dec_rec/s"] = records * n / ds;
  state.counters["dec_MB/s"] = mb * n / ds;
  state.counters["ratio"] = ds / fs;
  if (mix.mismatches()) state.SkipWithError("records whose factory read or decode does not take their bytes");
}
BENCHMARK(BM_FactoriesAgainstDecode)->Arg(2018)->Arg(2011)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
