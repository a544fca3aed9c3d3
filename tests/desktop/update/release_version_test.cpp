#include "desktop/update/release_version.hpp"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

namespace ruvovi::update {
namespace {

TEST(ReleaseVersionTest, OnlyALaterDottedNumberIsLater) {
  const std::vector<std::tuple<std::string, std::string, bool>> cases = {
      {"0.2.98", "0.2.97", true},
      {"0.3.0", "0.2.97", true},
      {"1.0.0", "0.99.99", true},
      {"0.2.100", "0.2.99", true},  // numbers, not text
      {"0.2.97.1", "0.2.97", true},
      {"0.2.97", "0.2.97", false},
      {"0.2.97.0", "0.2.97", false},
      {"0.2.097", "0.2.97", false},
      {"0.2.96", "0.2.97", false},
      {"0.2.9", "0.2.10", false},
      {"0.10", "0.9.9", true},
      {"", "0.2.97", false},
      {"0.2.98-beta", "0.2.97", false},
      {"v0.2.98", "0.2.97", false},
      {"0..98", "0.2.97", false},
      {"0.2.98.", "0.2.97", false},
      {".0.2.98", "0.2.97", false},
      {" 0.2.98", "0.2.97", false},
      {"0.2.+98", "0.2.97", false},
      {"1000000000.0", "0.2.97", false},  // a number longer than nine digits
      {"999999999.0", "0.2.97", true},
      {"0.2.98", "not a version", false},
  };
  for (const auto& [candidate, running, later] : cases) {
    EXPECT_EQ(is_later_version(candidate, running), later) << candidate << " / " << running;
  }
}

}  // namespace
}  // namespace ruvovi::update
