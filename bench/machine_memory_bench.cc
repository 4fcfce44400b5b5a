// What a look at the machine's memory costs each sample of a read's watch
// (MachineMemoryLook::Now: the system's figures and those of the process's
// memory groups that have a limit, found at the first look) beside the look
// at the system's figures alone (/proc/meminfo), the reference, in the same
// run; and a look that finds the groups anew through the process's mounts
// (MachineMemoryNow), as the first look does. On this machine's own groups.

#include <benchmark/benchmark.h>

#include "gui/scene_read/shared/machine_memory.h"
#include "gui/scene_read/shared/read_budget.h"

namespace zephal {
namespace {

void BM_MachineMemoryLook(benchmark::State& state) {
  MachineMemoryLook look;
  for (auto _ : state) {
    benchmark::DoNotOptimize(look.Now());
  }
}
BENCHMARK(BM_MachineMemoryLook);

void BM_MachineMemoryNow(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(MachineMemoryNow());
  }
}
BENCHMARK(BM_MachineMemoryNow);

void BM_SystemAvailableMemory(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(KilobyteFigure("/proc/meminfo", "MemAvailable"));
  }
}
BENCHMARK(BM_SystemAvailableMemory);

}  // namespace
}  // namespace zephal
