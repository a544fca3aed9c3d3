#pragma once
// What the call benchmarks report: times in milliseconds and their medians.
#include <chrono>
#include <fstream>

#include "../support/median.hpp"

namespace ruvovi::calls {

inline double milliseconds(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

using bench::median;

// The machine's one-minute load average, from /proc/loadavg.
inline double load_average() {
  std::ifstream file("/proc/loadavg");
  double one_minute = 0;
  file >> one_minute;
  return one_minute;
}

}  // namespace ruvovi::calls
