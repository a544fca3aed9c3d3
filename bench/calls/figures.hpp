#pragma once
// What the call benchmarks report: times in milliseconds and their medians.
#include <algorithm>
#include <chrono>
#include <vector>

namespace ruvovi::calls {

inline double milliseconds(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

inline double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace ruvovi::calls
