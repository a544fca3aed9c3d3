// open_external_url and open_local_path, with a stand-in xdg-open that records its
// arguments instead of opening anything.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "desktop/command_caller.hpp"
#include "desktop/system/open_rules.hpp"
#include "desktop/system/stand_in_programs.hpp"
#include "desktop/system/system_commands.hpp"
#include "support/temp_folder.hpp"

namespace ruvovi {
namespace {

using namespace std::string_view_literals;

TEST(ExternalUrlRuleTest, OnlyLowerCaseHttpOrHttpsWithARestAndNoWhiteSpace) {
  const std::pair<std::string_view, bool> cases[] = {
      {"https://", false},
      {"http://", false},
      {"https://a", true},
      {"http://x", true},
      {"https://example.org/path?q=1#top", true},
      {"https://\xC3\xA9t\xC3\xA9.example/\xC3\xBC", true},
      {"HTTPS://example.org", false},
      {"Http://example.org", false},
      {"ftp://example.org", false},
      {"mailto:someone@example.org", false},
      {"file:///etc/passwd", false},
      {"https:/example.org", false},
      {"https://exa mple.org", false},
      {"https://example.org\t", false},
      {"https://example.org\n", false},
      {" https://example.org", false},
      {"https://example.org\xC2\xA0", false},       // no-break space
      {"https://exa\xE3\x80\x80mple.org", false},   // ideographic space
      {"https://example.org/\xE2\x80\xA8", false},  // line separator
      {"https://example.org/\xE2\x80\x8B", true},   // zero-width space is not white space
      {"http://a\0b"sv, false},                     // the opener would get "http://a"
      {"https://example.org/\0"sv, false},
  };
  for (const auto& [url, allowed] : cases) EXPECT_EQ(is_allowed_external_url(url), allowed) << url;
}

class OpenCommandsTest : public ::testing::Test {
 protected:
  OpenCommandsTest() {
    testing::write_program(folder / "bin" / "xdg-open", R"(printf '%s|\n' "$@" >> "$OPENED_LOG")");
  }

  std::filesystem::path log() const { return folder / "opened.log"; }

  testing::TempFolder folder;
  Environment environment{
      {{"PATH", (folder / "bin").string()}, {"OPENED_LOG", (folder / "opened.log").string()}}};
  testing::CommandCaller<> caller{system_command_rows(environment)};
};

TEST_F(OpenCommandsTest, AnAllowedUrlGoesToTheOpenerAsItsOneArgument) {
  EXPECT_EQ(caller.call("open_external_url", {{"url", "https://example.org/a b"}}),
            "error: URL non consentito");
  EXPECT_EQ(caller.call("open_external_url", {{"url", "HTTPS://example.org"}}),
            "error: URL non consentito");
  EXPECT_EQ(caller.call("open_external_url", {{"url", "http://a\0b"sv}}),
            "error: URL non consentito");
  EXPECT_EQ(caller.call("open_external_url", {{"url", "https://example.org/?q=a&b=$(x)"}}), "null");
  EXPECT_EQ(testing::wait_for_lines(log(), 1), "https://example.org/?q=a&b=$(x)|\n")
      << "only the allowed address reached the opener";
}

TEST_F(OpenCommandsTest, DescriptorsInheritedWithoutCloseOnExecStayOutOfTheOpener) {
  // The whole listing appears at once, when the stand-in is done.
  testing::write_program(
      folder / "bin" / "xdg-open",
      R"(for fd in /proc/$$/fd/*; do /usr/bin/readlink "$fd"; done > "$OPENED_LOG.part")"
      "\n/bin/mv \"$OPENED_LOG.part\" \"$OPENED_LOG\"");
  // As a launcher leaves one: open without close-on-exec.
  const auto inherited = folder / "inherited";
  std::ofstream(inherited) << "x";
  const int leaked = ::open(inherited.c_str(), O_RDONLY);
  ASSERT_GE(leaked, 3);
  EXPECT_EQ(caller.call("open_external_url", {{"url", "https://example.org"}}), "null");
  const std::string open = testing::wait_for_lines(log(), 3);
  EXPECT_NE(open.find("/dev/null\n"), std::string::npos) << open;
  EXPECT_EQ(open.find(inherited.string()), std::string::npos) << open;
  ::close(leaked);
}

TEST_F(OpenCommandsTest, LocalPathsAreTrimmedCheckedAndOpened) {
  const auto dir = folder / "project dir";
  std::filesystem::create_directories(dir);
  std::ofstream(folder / "notes.txt") << "x";
  std::filesystem::create_directory_symlink(dir, folder / "link-to-dir");
  std::filesystem::create_symlink(folder / "gone", folder / "dangling");
  const auto socket_path = folder / "socket";
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socket_path.c_str());
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

  const std::string invalid = "error: Percorso non valido";
  const std::string missing = "error: Risorsa non trovata";
  const std::pair<std::string, std::string> refused[] = {
      {"", invalid},
      {" \t\n", invalid},
      {"relative/folder", invalid},
      {"./project dir", invalid},
      {"~/project", invalid},
      {dir.string() + std::string("\0x", 2), invalid},
      {(folder / "missing").string(), missing},
      {(folder / "dangling").string(), missing},
      {socket_path.string(), "error: Percorso non è un file o una cartella"},
      {"/dev/null", "error: Percorso non è un file o una cartella"},
  };
  for (const auto& [path, answer] : refused) {
    EXPECT_EQ(caller.call("open_local_path", {{"path", path}}), answer) << path;
  }
  EXPECT_EQ(caller.call("open_local_path", {{"path", "  " + dir.string() + " \xE3\x80\x80"}}),
            "null");
  EXPECT_EQ(caller.call("open_local_path", {{"path", (folder / "notes.txt").string()}}), "null");
  EXPECT_EQ(caller.call("open_local_path", {{"path", (folder / "link-to-dir").string()}}), "null");
  const std::string opened = testing::wait_for_lines(log(), 3);
  for (const auto& path : {dir, folder / "notes.txt", folder / "link-to-dir"}) {
    EXPECT_NE(opened.find(path.string() + "|\n"), std::string::npos) << opened;
  }
  close(fd);
}

TEST_F(OpenCommandsTest, AMissingOpenerAnswersTheSystemsText) {
  const Environment bare{{{"PATH", (folder / "empty").string()}}};
  testing::CommandCaller<> without_opener{system_command_rows(bare)};
  EXPECT_EQ(without_opener.call("open_external_url", {{"url", "https://example.org"}}),
            "error: No such file or directory (os error 2)");
  EXPECT_EQ(without_opener.call("open_local_path", {{"path", folder.path().string()}}),
            "error: No such file or directory (os error 2)");
}

}  // namespace
}  // namespace ruvovi
