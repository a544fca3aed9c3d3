#pragma once
// What the process holds, read back after many calls: /proc's figures and the heap's bytes in
// use, which show what was allocated and never freed more sharply than resident size.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>

#include "engine/support/proc_files.hpp"
#include "support/heap_in_use.hpp"

namespace ruvovi::testing {

struct HeldByProcess {
  ProcessUsage usage = read_process_usage();
  std::uint64_t heap_kib = heap_in_use_kib();
};

// How much more than at the start the end may hold; resident size is left out when unset.
struct HeldMargins {
  std::size_t descriptors = 8;
  std::size_t threads = 4;
  std::optional<std::uint64_t> resident_kib;
  std::uint64_t heap_kib = 2 * 1024;
};

inline bool held_within(const HeldByProcess& now, const HeldByProcess& start,
                        const HeldMargins& margins) {
  return now.usage.descriptors <= start.usage.descriptors + margins.descriptors &&
         now.usage.threads <= start.usage.threads + margins.threads &&
         (!margins.resident_kib ||
          now.usage.resident_kib <= start.usage.resident_kib + *margins.resident_kib) &&
         now.heap_kib <= start.heap_kib + margins.heap_kib;
}

inline std::string describe(const HeldByProcess& held) {
  return describe(held.usage) + ", " + std::to_string(held.heap_kib) + " KiB of heap in use";
}

// What is held once the last call's threads had up to 5 s to free theirs on their way out.
inline HeldByProcess settled_held(const HeldByProcess& start, const HeldMargins& margins) {
  HeldByProcess now;
  for (int i = 0; i < 50 && !held_within(now, start, margins); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    now = HeldByProcess();
  }
  return now;
}

}  // namespace ruvovi::testing
