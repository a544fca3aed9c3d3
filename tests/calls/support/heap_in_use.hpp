#pragma once
// What this process's heap holds in use: what it allocated and has not freed, whatever the
// allocator keeps of freed memory for later left out (resident size counts that too).
#include <malloc.h>

#include <cstdint>

namespace ruvovi::testing {

inline std::uint64_t heap_in_use_kib() {
  const struct mallinfo2 heap = mallinfo2();
  return (heap.uordblks + heap.hblkhd) / 1024;
}

}  // namespace ruvovi::testing
