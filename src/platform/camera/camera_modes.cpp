#include "platform/camera/camera_modes.hpp"

#include <algorithm>

namespace ruvovi {
namespace {

constexpr CameraSize kWanted{960, 540};

// The first value of min + k * step that is at least `wanted`, when it is within max.
std::optional<std::uint32_t> aligned_at_least(std::uint32_t wanted, std::uint32_t min,
                                              std::uint32_t max, std::uint32_t step) {
  if (wanted <= min) return min;
  const std::uint64_t stride = std::max<std::uint32_t>(step, 1);
  const std::uint64_t value = min + (std::uint64_t(wanted - min) + stride - 1) / stride * stride;
  if (value > max) return std::nullopt;
  return std::uint32_t(value);
}

}  // namespace

std::optional<std::uint32_t> rate_of_interval(std::uint32_t numerator, std::uint32_t denominator) {
  if (numerator == 0) return std::nullopt;
  return std::uint32_t((2 * std::uint64_t(denominator) + numerator) /
                       (2 * std::uint64_t(numerator)));
}

std::vector<CameraSize> sizes_of_range(const SizeRange& range) {
  std::vector<CameraSize> sizes;
  const auto width =
      aligned_at_least(kWanted.width, range.min.width, range.max.width, range.step.width);
  const auto height =
      aligned_at_least(kWanted.height, range.min.height, range.max.height, range.step.height);
  if (width && height) sizes.push_back({*width, *height});
  if (sizes.empty() || sizes.front() != range.max) sizes.push_back(range.max);
  return sizes;
}

std::vector<std::uint32_t> rates_of_interval_range(Interval shortest, Interval longest) {
  std::vector<std::uint32_t> rates;
  for (const Interval& interval : {shortest, longest}) {
    const auto rate = rate_of_interval(interval.numerator, interval.denominator);
    if (rate && std::ranges::find(rates, *rate) == rates.end()) rates.push_back(*rate);
  }
  return rates;
}

}  // namespace ruvovi
