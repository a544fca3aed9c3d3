#include "engine/node_version.hpp"

#include <charconv>

#include "core/text.hpp"

namespace ruvovi::engine {
namespace {

std::uint32_t parse_part(std::string_view part) {
  if (part.starts_with('+')) part.remove_prefix(1);
  if (part.empty() || part.front() == '+' || part.front() == '-') return 0;
  std::uint32_t value = 0;
  auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
  if (error != std::errc{} || end != part.data() + part.size()) return 0;
  return value;
}

}  // namespace

NodeVersion parse_node_version(std::string_view text) {
  text = trim_unicode(text);
  while (text.starts_with('v')) text.remove_prefix(1);
  std::uint32_t parts[3] = {0, 0, 0};
  for (std::uint32_t& part : parts) {
    auto dot = text.find('.');
    part = parse_part(text.substr(0, dot));
    if (dot == std::string_view::npos) break;
    text.remove_prefix(dot + 1);
  }
  return {parts[0], parts[1], parts[2]};
}

bool node_version_qualifies(NodeVersion version) {
  return version.major > 20 || (version.major == 20 && version.minor >= 19);
}

}  // namespace ruvovi::engine
