#include "desktop/update/release_version.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

namespace ruvovi::update {
namespace {

constexpr std::size_t kLongestNumber = 9;

std::optional<std::vector<std::uint32_t>> version_numbers(std::string_view text) {
  std::vector<std::uint32_t> numbers;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = std::min(text.find('.', start), text.size());
    const std::string_view digits = text.substr(start, end - start);
    if (digits.empty() || digits.size() > kLongestNumber ||
        !std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; })) {
      return std::nullopt;
    }
    std::uint32_t number = 0;
    for (char c : digits) number = number * 10 + static_cast<std::uint32_t>(c - '0');
    numbers.push_back(number);
    if (end == text.size()) return numbers;
    start = end + 1;
  }
}

}  // namespace

bool is_later_version(std::string_view candidate, std::string_view running) {
  auto later = version_numbers(candidate);
  auto current = version_numbers(running);
  if (!later || !current) return false;
  const std::size_t length = std::max(later->size(), current->size());
  later->resize(length, 0);
  current->resize(length, 0);
  return *later > *current;
}

}  // namespace ruvovi::update
