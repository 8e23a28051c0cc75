// Raw decode throughput of the host stream: the baseline that read rates
// through the modules are compared with.
#include <benchmark/benchmark.h>

#include "vx/readers.h"
#include "vx/stream.h"

namespace {

vx::StreamWriter mixedRecord(int items) {
  vx::StreamWriter w;
  for (int i = 0; i < items; ++i) {
    w.writeInt32(i);
    w.writeDouble(i * 0.5);
    w.writeBool(i % 2 == 0);
    w.writePoint3d({1.0 * i, 2.0, 3.0});
  }
  return w;
}

void BM_DecodePrimitives(benchmark::State& state) {
  const int items = static_cast<int>(state.range(0));
  vx::StreamWriter w = mixedRecord(items);
  for (auto _ : state) {
    VxStreamBuf b(w.bytes());
    double sum = 0;
    for (int i = 0; i < items; ++i) {
      sum += VxInt32Reader().read(&b);
      sum += doubleReader().read(&b);
      sum += boolReader().read(&b);
      sum += VxGePoint3dReader<double>().read(&b).x;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(w.size()));
  state.SetItemsProcessed(state.iterations() * items * 4);
}
BENCHMARK(BM_DecodePrimitives)->Arg(16)->Arg(1024);

void BM_DecodeStrings(benchmark::State& state) {
  vx::StreamWriter w;
  for (int i = 0; i < 256; ++i) w.writeString(VxString("ParameterName"));
  for (auto _ : state) {
    VxStreamBuf b(w.bytes());
    std::size_t n = 0;
    for (int i = 0; i < 256; ++i) n += VxStringReader().read(&b).length();
    benchmark::DoNotOptimize(n);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(w.size()));
}
BENCHMARK(BM_DecodeStrings);

}  // namespace

BENCHMARK_MAIN();
