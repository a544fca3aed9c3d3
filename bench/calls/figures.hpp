#pragma once
// What the call benchmarks share: times in milliseconds, medians, and answers that must come.
#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <vector>

#include "core/json.hpp"
#include "core/result.hpp"

namespace ruvovi::calls {

inline double milliseconds(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

inline double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

inline Json must(Result<Json> answer) {
  if (!answer) throw std::runtime_error(answer.error());
  return std::move(*answer);
}

}  // namespace ruvovi::calls
