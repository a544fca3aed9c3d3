#include "engine/node_version.hpp"

#include <gtest/gtest.h>

namespace ruvovi::engine {
namespace {

TEST(NodeVersion, ParsesLikeTheVersionOption) {
  struct Case {
    const char* text;
    NodeVersion expected;
  };
  const Case cases[] = {
      {"v20.19.0", {20, 19, 0}},
      {" v20.19.0\n", {20, 19, 0}},
      {"vv18", {18, 0, 0}},
      {"20", {20, 0, 0}},
      {"", {0, 0, 0}},
      {"V20.1.2", {0, 1, 2}},
      {"20.x.1", {20, 0, 1}},
      {"+20.19.0", {20, 19, 0}},
      {"20.19.0.5", {20, 19, 0}},
      {"20.-1.3", {20, 0, 3}},
      {"20.4294967296", {20, 0, 0}},
      {"4294967295", {4294967295u, 0, 0}},
      {"++20", {0, 0, 0}},
      {"22.3.0-rc1", {22, 3, 0}},
      {"20.19.", {20, 19, 0}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_node_version(c.text), c.expected) << '"' << c.text << '"';
  }
}

TEST(NodeVersion, ThresholdIgnoresPatch) {
  struct Case {
    NodeVersion version;
    bool qualifies;
  };
  const Case cases[] = {{{20, 18, 9}, false}, {{20, 19, 0}, true},  {{21, 0, 0}, true},
                        {{19, 99, 0}, false}, {{20, 19, 99}, true}, {{0, 0, 0}, false}};
  for (const auto& c : cases) {
    EXPECT_EQ(node_version_qualifies(c.version), c.qualifies)
        << c.version.major << '.' << c.version.minor << '.' << c.version.patch;
  }
}

}  // namespace
}  // namespace ruvovi::engine
