// One full cycle of the module as the host runs it: initApp, container()
// (3631 registrations), uninitApp (3529 removals, dependency unloads).
#include <benchmark/benchmark.h>

#include "bimload2018/module.h"
#include "vx/journal.h"

namespace {

void BM_InitContainerUninit(benchmark::State& state) {
  void* slot = nullptr;
  VxRxModule* module = vxrxCreateModuleObject(&slot);
  auto* io = static_cast<VxBmFormatIOModule*>(module);
  for (auto _ : state) {
    module->initApp();
    {
      auto container = io->container();
      benchmark::DoNotOptimize(container.get());
    }
    module->uninitApp();
    state.PauseTiming();
    vx::clearJournal();  // the host's journal would otherwise grow without end
    state.ResumeTiming();
  }
  module->destroyModuleObject();
  state.counters["calls"] = benchmark::Counter(3631 + 3529, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_InitContainerUninit)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
