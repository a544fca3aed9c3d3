#include "engine/child_environment.hpp"

#include <gtest/gtest.h>

#include "engine/path_list.hpp"

namespace ruvovi::engine {
namespace {

constexpr const char* kFixedFolders =
    "/opt/homebrew/bin:/usr/local/bin:/home/u/.local/bin:/home/u/.cargo/bin:/home/u/go/bin:"
    "/home/u/.volta/bin:/home/u/.asdf/shims";

TEST(ChildPath, BuildsFoldersInOrderWithoutDuplicates) {
  struct Case {
    const char* name;
    std::filesystem::path node;
    PathInputs inputs;
    std::string expected;
  };
  const std::string fixed = kFixedFolders;
  const Case cases[] = {
      {"no PATH", "/n/bin/node", {"/home/u", std::nullopt, std::nullopt}, "/n/bin:" + fixed},
      {"PATH appended",
       "/n/bin/node",
       {"/home/u", std::nullopt, "/usr/bin:/bin"},
       "/n/bin:" + fixed + ":/usr/bin:/bin"},
      {"CARGO_HOME then home cargo",
       "/n/bin/node",
       {"/home/u", "/opt/cargo", std::nullopt},
       "/n/bin:/opt/homebrew/bin:/usr/local/bin:/home/u/.local/bin:/opt/cargo/bin:"
       "/home/u/.cargo/bin:/home/u/go/bin:/home/u/.volta/bin:/home/u/.asdf/shims"},
      {"inherited duplicate spelled differently keeps the fixed place",
       "/n/bin/node",
       {"/home/u", std::nullopt, "/home/u//.cargo/./bin/:/usr/bin:/usr/local/bin"},
       "/n/bin:" + fixed + ":/usr/bin"},
      {"node folder already on PATH",
       "/usr/bin/node",
       {"/home/u", std::nullopt, "/usr/bin"},
       "/usr/bin:" + fixed},
      {"runtime without a folder", "node", {"/home/u", std::nullopt, std::nullopt}, fixed},
      {"letter case counts",
       "/n/bin/node",
       {"/home/u", std::nullopt, "/USR/LOCAL/BIN"},
       "/n/bin:" + fixed + ":/USR/LOCAL/BIN"},
      {"a double quote is an ordinary character",
       "/n/\"q\"/node",
       {"/home/u", std::nullopt, "/a\"b"},
       "/n/\"q\":" + fixed + ":/a\"b"},
      {"a colon in a fixed folder falls back to the PATH",
       "/n:x/bin/node",
       {"/home/u", std::nullopt, "/usr/bin:/bin"},
       "/usr/bin:/bin"},
      {"a colon in the home folder without PATH gives nothing",
       "/n/bin/node",
       {"/home/a:b", std::nullopt, std::nullopt},
       ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(build_child_path(c.node, c.inputs), c.expected) << c.name;
  }
}

TEST(ChildPath, SamePathComparesComponents) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  const Case cases[] = {{"/a/b", "/a//b/", true}, {"/a/./b", "/a/b", true},
                        {"/a/b", "/A/b", false},  {"a/b", "/a/b", false},
                        {"./a", "a", false},      {"/a/../b", "/b", false}};
  for (const auto& c : cases) EXPECT_EQ(same_path(c.a, c.b), c.same) << c.a << " vs " << c.b;
}

TEST(RemoteRunEnvironment, KeepsAllowedNamesThenPathAndMarker) {
  const Environment application(Environment::Map{
      {"PATH", "/usr/bin"},
      {"HOME", "/home/u"},
      {"SECRET_TOKEN", "x"},
      {"LC_ALL", "C"},
      {"lc_all", "C"},
      {"ZIVIVUV_REMOTE_RUN", "0"},
      {"ZIVIVUV_SESSION_BUS_ADDRESS", "unix:path=/inherited"},
      {"DBUS_SESSION_BUS_ADDRESS", "unix:path=/run/user/1000/bus"},
      {"ZIVIVUV_", "p"},
      {"ZIVIVUV_MODE", "y"},
      {"zivivuv_mode", "n"},
      {"LC_", "bare"},
      {"Home", "/x"},
      {"http_proxy", "h"},
      {"DOCKER_CONFIG", "/d"},
      {"TERM", "xterm\xff"},
      {"BAD\xff", "v"},
      {"LD_PRELOAD", "/evil.so"},
  });
  const Environment::Map expected = {
      {"HOME", "/home/u"},
      {"LC_ALL", "C"},
      {"ZIVIVUV_", "p"},
      {"ZIVIVUV_MODE", "y"},
      {"LC_", "bare"},
      {"http_proxy", "h"},
      {"DOCKER_CONFIG", "/d"},
      {"TERM", "xterm\xff"},
      {"PATH", "/opt/node/bin:/usr/local/bin:/usr/bin:/bin"},
      {"ZIVIVUV_REMOTE_RUN", "1"},
      {"ZIVIVUV_SESSION_BUS_ADDRESS", "unix:path=/run/user/1000/bus"},
  };
  EXPECT_EQ(remote_run_environment(application, "/opt/node/bin/node").variables(), expected);
}

TEST(RemoteRunEnvironment, BusAddressOnlyFromTheApplicationsOwn) {
  const Environment inherited_only(
      Environment::Map{{"ZIVIVUV_SESSION_BUS_ADDRESS", "unix:path=/inherited"}});
  EXPECT_FALSE(remote_run_environment(inherited_only, "/n/node")
                   .variables()
                   .contains("ZIVIVUV_SESSION_BUS_ADDRESS"));
  Environment::Map entries{{"ZIVIVUV_SESSION_BUS_ADDRESS", "x"}, {"LC_ALL", "C"}};
  strip_engine_env_overrides(entries);
  EXPECT_EQ(entries, (Environment::Map{{"LC_ALL", "C"}}));
}

TEST(RemoteRunEnvironment, AllowListHasTheTwentyNineNames) {
  const char* names[] = {
      "HOME",     "USER",        "LOGNAME",     "LANG",           "LANGUAGE",     "TMPDIR",
      "TEMP",     "TMP",         "TERM",        "SHELL",          "HTTP_PROXY",   "HTTPS_PROXY",
      "NO_PROXY", "http_proxy",  "https_proxy", "no_proxy",       "SYSTEMROOT",   "SYSTEMDRIVE",
      "WINDIR",   "USERPROFILE", "APPDATA",     "LOCALAPPDATA",   "PROGRAMDATA",  "PROGRAMFILES",
      "PATHEXT",  "COMSPEC",     "DOCKER_HOST", "DOCKER_CONTEXT", "DOCKER_CONFIG"};
  for (const char* name : names) EXPECT_TRUE(filter_child_env(name, "v")) << name;
  for (const char* name : {"PATH", "SystemRoot", "ComSpec", "windir", "LC", "ZIVIVUV", "DISPLAY"}) {
    EXPECT_FALSE(filter_child_env(name, "v")) << name;
  }
}

TEST(RemoteRunEnvironment, NodeFolderWithColonLeavesPathEmpty) {
  EXPECT_EQ(remote_run_environment(Environment(), "/a:b/node").variables(),
            (Environment::Map{{"PATH", ""}, {"ZIVIVUV_REMOTE_RUN", "1"}}));
}

TEST(ChildPath, InputsComeFromTheEnvironment) {
  auto inputs = path_inputs(Environment(
      Environment::Map{{"HOME", "/home/u"}, {"CARGO_HOME", "/c\xff"}, {"PATH", "/bin"}}));
  EXPECT_EQ(inputs.home, "/home/u");
  EXPECT_EQ(inputs.cargo_home, std::nullopt);
  EXPECT_EQ(inputs.path, "/bin");
}

}  // namespace
}  // namespace ruvovi::engine
