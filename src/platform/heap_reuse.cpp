#include "platform/heap_reuse.hpp"

#include <malloc.h>

namespace ruvovi {
namespace {

// Below this a buffer comes from the heap; a larger one is mapped apart, and returned
// as soon as it is freed.
constexpr int kMappedApartBytes = 4 << 20;
// Free memory the heap keeps before it gives the rest back.
constexpr int kKeptFreeBytes = 32 << 20;

}  // namespace

void reuse_large_buffers() {
  (void)mallopt(M_MMAP_THRESHOLD, kMappedApartBytes);
  (void)mallopt(M_TRIM_THRESHOLD, kKeptFreeBytes);
}

}  // namespace ruvovi
