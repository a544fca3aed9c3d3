#include "platform/process_stat.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <optional>
#include <string>

#include "platform/session_kill.hpp"
#include "support/temp_folder.hpp"

namespace ruvovi {
namespace {

namespace fs = std::filesystem;

struct StatCase {
  const char* name;
  std::optional<std::string> contents;  // nullopt: "stat" is a folder, so reading it fails
  std::optional<ProcessStat> expected;
};

TEST(ProcessStatTest, ReadsTheFieldsAfterTheNameAndGivesNothingForWhatCannotBeRead) {
  const StatCase cases[] = {
      {"plain", "12 (sh) S 1 12 12 0 -1", ProcessStat{'S', 1, 12, 12}},
      {"name with parentheses and spaces", "7 (a) b (c) R 3 4 5 0", ProcessStat{'R', 3, 4, 5}},
      {"zombie", "9 (x) Z 2 9 9", ProcessStat{'Z', 2, 9, 9}},
      {"no closing parenthesis", "12 (sh S 1 12 12", std::nullopt},
      {"fields cut short", "12 (sh) S 1", std::nullopt},
      {"empty", "", std::nullopt},
      {"read fails", std::nullopt, std::nullopt},
  };
  for (const auto& each : cases) {
    testing::TempFolder folder;
    if (each.contents) {
      std::ofstream(folder / "stat") << *each.contents;
    } else {
      fs::create_directory(folder / "stat");
    }
    const auto stat = read_process_stat(folder.path());
    ASSERT_EQ(stat.has_value(), each.expected.has_value()) << each.name;
    if (!stat) continue;
    EXPECT_EQ(stat->state, each.expected->state) << each.name;
    EXPECT_EQ(stat->parent, each.expected->parent) << each.name;
    EXPECT_EQ(stat->group, each.expected->group) << each.name;
    EXPECT_EQ(stat->session, each.expected->session) << each.name;
  }
}

TEST(ProcessStatTest, AFolderWithoutStatGivesNothing) {
  testing::TempFolder folder;
  EXPECT_FALSE(read_process_stat(folder.path()));
}

TEST(ProcessStatTest, ThisProcessIsAMemberOfItsOwnSession) {
  const auto members = session_members(::getsid(0));
  EXPECT_NE(std::find(members.begin(), members.end(), ::getpid()), members.end());
}

}  // namespace
}  // namespace ruvovi
