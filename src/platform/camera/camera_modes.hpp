#pragma once
// How a camera's ranges of sizes and frame intervals become the formats a capture can choose.
#include <cstdint>
#include <optional>
#include <vector>

namespace ruvovi {

struct CameraSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const CameraSize&) const = default;
};

struct SizeRange {
  CameraSize min;
  CameraSize max;
  CameraSize step;  // a step of 0 counts as 1
};

// round(denominator / numerator) frames per second; none for a zero numerator.
std::optional<std::uint32_t> rate_of_interval(std::uint32_t numerator, std::uint32_t denominator);

// The smallest step-aligned size not below 960 x 540 when the range reaches it, then the largest.
std::vector<CameraSize> sizes_of_range(const SizeRange& range);

struct Interval {
  std::uint32_t numerator = 0;
  std::uint32_t denominator = 0;
};

// The fastest and the slowest rate of a range of intervals, once each.
std::vector<std::uint32_t> rates_of_interval_range(Interval shortest, Interval longest);

}  // namespace ruvovi
