#include "desktop/terminal/terminal_path.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "desktop/terminal/shell_launch.hpp"
#include "engine/support/folder_fixture.hpp"

namespace ruvovi::terminal {
namespace {

struct PathCase {
  const char* name;
  std::string home;
  std::string base;
  std::string expected;
};

TEST(TerminalPathTest, HomeFoldersFirstThenAbsoluteBaseEntriesOnce) {
  const std::string front = "/home/user/.rovidarari/cli:/home/user/.local/bin";
  const std::vector<PathCase> cases = {
      {"the example", "/home/user", "/home/user/.local/bin:/usr/bin", front + ":/usr/bin"},
      {"empty base", "/home/user", "", front},
      {"duplicates as paths", "/home/user", "/usr/bin:/usr//bin/:/home/user/.local/bin/:/usr/./bin",
       front + ":/usr/bin"},
      {"order kept", "/home/user", "/b:/a:/b", front + ":/b:/a"},
      {"empty and relative entries dropped", "/home/user",
       ":/usr/bin::.:bin:./x:../y:/bin:", front + ":/usr/bin:/bin"},
      {"a double quote is an ordinary character", "/home/user", "/opt/\"q\"/bin",
       front + ":/opt/\"q\"/bin"},
      {"a home holding a colon leaves base unchanged", "/home/a:b", "/usr/bin::/usr/bin",
       "/usr/bin::/usr/bin"},
      {"a trailing slash on home counts once", "/home/user/", "/home/user/.rovidarari/cli",
       "/home/user/.rovidarari/cli:/home/user/.local/bin"},
  };
  for (const auto& c : cases) EXPECT_EQ(terminal_path(c.home, c.base), c.expected) << c.name;
}

engine::EnginePlaces places_with(const engine::fixtures::FolderFixture& folder,
                                 Environment::Map variables) {
  variables["HOME"] = (folder / "home").string();
  return {std::nullopt, folder / "src", Environment(std::move(variables))};
}

const engine::NodeVersionProbe kNoProbe = [](const std::filesystem::path&) {
  return std::optional<std::string>();
};

TEST(TerminalPathTest, BaseIsTheEnginePathWithANodeRuntimeAndTheAppPathWithout) {
  engine::fixtures::FolderFixture folder;
  auto without = places_with(folder, {{"PATH", "/usr/bin:relative:/usr/bin"}});
  EXPECT_EQ(terminal_base_path(without, kNoProbe), "/usr/bin:relative:/usr/bin");
  const std::string home = (folder / "home").string();
  EXPECT_EQ(terminal_path(home, terminal_base_path(without, kNoProbe)),
            home + "/.rovidarari/cli:" + home + "/.local/bin:/usr/bin");
  EXPECT_EQ(terminal_base_path(places_with(folder, {}), kNoProbe), "");

  folder.file("home/.rovidarari/runtime/node/bin/node", "", true);
  auto with = places_with(folder, {{"PATH", "/usr/bin"}});
  const std::string base = terminal_base_path(with, kNoProbe);
  EXPECT_TRUE(base.starts_with(home + "/.rovidarari/runtime/node/bin:/opt/homebrew/bin:")) << base;
  EXPECT_TRUE(base.ends_with(":/usr/bin")) << base;
}

TEST(TerminalPathTest, ShellEnvironmentSetsTerminalVariablesAndKeepsLang) {
  Environment application(Environment::Map{{"PATH", "/old"}, {"Path", "/kept"}, {"KEEP", "1"}});
  auto set = shell_environment(application, "/new");
  EXPECT_EQ(set.get("PATH"), "/new");
  EXPECT_EQ(set.get("Path"), "/kept");  // names match exactly
  EXPECT_EQ(set.get("KEEP"), "1");
  EXPECT_EQ(set.get("TERM"), "xterm-256color");
  EXPECT_EQ(set.get("COLORTERM"), "truecolor");
  EXPECT_EQ(set.get("TERM_PROGRAM"), "Rovidarari");
  EXPECT_EQ(set.get("LANG"), "en_US.UTF-8");
  EXPECT_EQ(shell_environment(application.with("LANG", "it_IT.UTF-8"), "/new").get("LANG"),
            "it_IT.UTF-8");
}

}  // namespace
}  // namespace ruvovi::terminal
