#pragma once
// What this process holds, read from /proc/self.
#include <cstdint>
#include <string>

namespace ruvovi::testing {

struct ProcessUsage {
  std::size_t descriptors = 0;
  std::size_t threads = 0;
  std::uint64_t resident_kib = 0;
};

ProcessUsage read_process_usage();
std::string describe(const ProcessUsage& usage);

}  // namespace ruvovi::testing
