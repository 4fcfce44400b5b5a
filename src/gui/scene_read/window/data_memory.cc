#include "gui/scene_read/window/data_memory.h"

#include <sys/mman.h>
#include <unistd.h>

namespace zephal {
namespace {

constexpr uint64_t kHugePage = uint64_t{2} << 20;

}  // namespace

void PrepareForFill(void* data, uint64_t bytes) {
  if (data == nullptr || bytes < 2 * kHugePage) return;
  const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  const auto start = reinterpret_cast<uintptr_t>(data);
  const uintptr_t first = (start + page - 1) / page * page;
  const uintptr_t end = (start + bytes) / page * page;
  auto* pages = reinterpret_cast<void*>(first);
  // Advice only: without it the pages come one fault at a time.
  madvise(pages, end - first, MADV_HUGEPAGE);
  madvise(pages, end - first, MADV_POPULATE_WRITE);
}

}  // namespace zephal
