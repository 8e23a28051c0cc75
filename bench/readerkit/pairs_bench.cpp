// Pair records read per second through their readers, against a raw decode
// of the same bytes (tags checked, payload copied, no reader objects).
#include <benchmark/benchmark.h>

#include <cstring>

#include "rd/2018_19.h"
#include "rd/2018_22.h"
#include "rd/2018_289.h"
#include "vx/container.h"
#include "vxmodel/samples.h"

namespace {

template <unsigned N, class T>
using Reader = CustomDirectReader<VxBmSourceClassIdentifier<rk::Idx2018, static_cast<rk::Idx2018>(N)>, T>;

constexpr int kRecords = 300;  // records per stream, 100 of each kind

// The mix: (element id, int32), (element id, double), (int32, element id).
std::vector<std::uint8_t> mix() {
  vx::defineModelClasses();
  vx::StreamWriter w;
  for (int i = 0; i < kRecords / 3; ++i) {
    vx::samples::writeRecord(2018, 19, w);
    vx::samples::writeRecord(2018, 22, w);
    vx::samples::writeRecord(2018, 289, w);
  }
  return w.bytes();
}

void BM_PairReaders(benchmark::State& state) {
  std::vector<std::uint8_t> bytes = mix();
  VxBm::Format::ClassesContainer classes;
  vx::ReadingSession session(&classes, 1);
  VxBmExDynamicTypeReadingContext ctx = session.context();
  for (auto _ : state) {
    VxStreamBuf b(bytes);
    for (int i = 0; i < kRecords / 3; ++i) {
      benchmark::DoNotOptimize(Reader<19, std::pair<VxBmObjectId, int>>(ctx).read(&b));
      benchmark::DoNotOptimize(Reader<22, std::pair<VxBmObjectId, double>>(ctx).read(&b));
      benchmark::DoNotOptimize(Reader<289, std::pair<int, VxBmObjectId>>(ctx).read(&b));
    }
    if (!b.atEnd()) state.SkipWithError("stream not consumed");
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_PairReaders);

struct Raw {
  const std::uint8_t* p;
  template <class T>
  T take(std::uint8_t tag) {
    if (*p++ != tag) throw std::runtime_error("tag");
    T v;
    std::memcpy(&v, p, sizeof v);
    p += sizeof v;
    return v;
  }
};

void BM_RawDecode(benchmark::State& state) {
  std::vector<std::uint8_t> bytes = mix();
  const std::uint8_t id = ElementId201120240Reader::kTag, i32 = static_cast<std::uint8_t>(vx::Tag::Int32),
                     dbl = static_cast<std::uint8_t>(vx::Tag::Double);
  for (auto _ : state) {
    Raw r{bytes.data()};
    for (int i = 0; i < kRecords / 3; ++i) {
      // Members in stream order, one statement each (argument order is unspecified).
      std::pair<VxBmObjectId, int> a;
      a.first = VxBmObjectId::fromValue(r.take<std::int64_t>(id));
      a.second = r.take<std::int32_t>(i32);
      std::pair<VxBmObjectId, double> b;
      b.first = VxBmObjectId::fromValue(r.take<std::int64_t>(id));
      b.second = r.take<double>(dbl);
      std::pair<int, VxBmObjectId> c;
      c.first = r.take<std::int32_t>(i32);
      c.second = VxBmObjectId::fromValue(r.take<std::int64_t>(id));
      benchmark::DoNotOptimize(a);
      benchmark::DoNotOptimize(b);
      benchmark::DoNotOptimize(c);
    }
    if (r.p != bytes.data() + bytes.size()) state.SkipWithError("stream not consumed");
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_RawDecode);

}  // namespace

BENCHMARK_MAIN();
