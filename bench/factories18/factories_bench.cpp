// Records per second through the readers factories, against a raw decode of
// the same bytes by the same readers (no context copy of the factory, no
// conversion to a variant). The mix: an element, pairs (with an object, a
// set, a blob), a struct, and host-read rows (an id, a map).
#include <benchmark/benchmark.h>

#include <chrono>
#include <functional>
#include <vector>

#include "bimload2018/module.h"
#include "readers_2018.h"
#include "vx/journal.h"
#include "vx/model.h"
#include "vx/report.h"

namespace {

using Ctx = VxBmExDynamicTypeReadingContext;

template <unsigned N, class T>
void decode(const Ctx& c, VxStreamBuf* s) {
  CustomDirectReader<VxBmSourceClassIdentifier<rk::Idx2018, static_cast<rk::Idx2018>(N)>, T> reader(c);
  T value = reader.read(s);
  benchmark::DoNotOptimize(&value);
}
template <class R>
void decodeHost(const Ctx& c, VxStreamBuf* s) {
  R reader(c);
  auto value = reader.read(s);
  benchmark::DoNotOptimize(&value);
}

struct Entry {
  unsigned index;
  void (*raw)(const Ctx&, VxStreamBuf*);
  std::vector<std::uint8_t> bytes;
};

class Mix {
 public:
  Mix() {
    void* slot = nullptr;
    m_module = static_cast<VxBmFormatIOModule*>(vxrxCreateModuleObject(&slot));
    m_module->initApp();
    m_container = m_module->container();
    add(37, &decode<37, VxSmartPtr<VxBmElement>>);
    add(19, &decode<19, std::pair<VxBmObjectId, int>>);
    add(163, &decode<163, std::pair<VxBmObjectId, std::set<VxBmObjectId>>>);
    add(464, &decode<464, std::pair<VxBmObjectId, VxBmElementBasis>>);
    add(465, &decode<465, VxBmElementBasis>);
    vx::StreamWriter id;
    ElementId201120240Reader::write(id, VxBmObjectId::fromValue(77));
    m_entries.push_back({20, &decodeHost<ElementId201120240Reader>, id.bytes()});
    vx::StreamWriter map;
    ElementIdIndexPairSet201120240Reader::write(
        map, {{VxBmObjectId::fromValue(3), 1}, {VxBmObjectId::fromValue(1), 2}, {VxBmObjectId::fromValue(2), 3}});
    m_entries.push_back({77, &decodeHost<ElementIdIndexPairSet201120240Reader>, map.bytes()});
    m_session = std::make_unique<vx::ReadingSession>(m_container.get(), 0);
  }
  ~Mix() {
    m_session.reset();
    m_container.reset();
    m_module->uninitApp();
    m_module->destroyModuleObject();
    vx::clearJournal();
  }
  void factories() {
    Ctx c = m_session->context();
    for (const Entry& e : m_entries) {
      VxStreamBuf s(e.bytes);
      VxTfVariant v = (*m_container->readersFactory(e.index))(c, &s);
      benchmark::DoNotOptimize(&v);
    }
    m_session->queue.clear();
  }
  void raw() {
    Ctx c = m_session->context();
    for (const Entry& e : m_entries) {
      VxStreamBuf s(e.bytes);
      e.raw(c, &s);
    }
    m_session->queue.clear();
  }
  std::size_t size() const { return m_entries.size(); }

 private:
  void add(unsigned index, void (*raw)(const Ctx&, VxStreamBuf*)) {
    vx::StreamWriter w;
    if (vx::writeSample(2018, index, w)) m_entries.push_back({index, raw, w.bytes()});
  }
  VxBmFormatIOModule* m_module;
  VxSmartPtr<VxBm::Format::ClassesContainer> m_container;
  std::unique_ptr<vx::ReadingSession> m_session;
  std::vector<Entry> m_entries;
};

void BM_Factories(benchmark::State& state) {
  Mix mix;
  for (auto _ : state) mix.factories();
  state.counters["records"] = benchmark::Counter(static_cast<double>(mix.size()), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_Factories);

void BM_RawDecode(benchmark::State& state) {
  Mix mix;
  for (auto _ : state) mix.raw();
  state.counters["records"] = benchmark::Counter(static_cast<double>(mix.size()), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_RawDecode);

// Both, alternating, and the ratio of their rates (1 means the factories cost
// nothing beyond the decode).
void BM_FactoriesToRawRatio(benchmark::State& state) {
  Mix mix;
  using Clock = std::chrono::steady_clock;
  Clock::duration factories{}, raw{};
  for (auto _ : state) {
    auto t0 = Clock::now();
    mix.factories();
    auto t1 = Clock::now();
    mix.raw();
    auto t2 = Clock::now();
    factories += t1 - t0;
    raw += t2 - t1;
  }
  state.counters["factory_rate/raw_rate"] =
      static_cast<double>(raw.count()) / static_cast<double>(factories.count() ? factories.count() : 1);
}
BENCHMARK(BM_FactoriesToRawRatio);

}  // namespace

BENCHMARK_MAIN();
