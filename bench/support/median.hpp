#pragma once
// The middle of a set of figures (the upper one of two for an even count).
#include <algorithm>
#include <vector>

namespace ruvovi::bench {

inline double median(std::vector<double> values) {
  std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
  return values[values.size() / 2];
}

}  // namespace ruvovi::bench
