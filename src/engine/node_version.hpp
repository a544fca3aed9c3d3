#pragma once
// Node runtime versions as the engine host reads and compares them.
#include <compare>
#include <cstdint>
#include <string_view>

namespace ruvovi::engine {

struct NodeVersion {
  std::uint32_t major = 0;
  std::uint32_t minor = 0;
  std::uint32_t patch = 0;
  auto operator<=>(const NodeVersion&) const = default;
};

// "v20.19.0\n" -> 20.19.0; parts that are not plain numbers count 0.
NodeVersion parse_node_version(std::string_view text);

// The engine needs 20.19 or later; the patch number does not count.
bool node_version_qualifies(NodeVersion version);

}  // namespace ruvovi::engine
