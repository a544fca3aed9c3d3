// The application as `cmake --install` lays it out updates itself from a loopback
// HTTPS server with releases made by tools/release, and refuses what it must.
// The installed executable is the test build of the application (the product's
// commands and states, plus the test's scenarios and its release address and key),
// since the product can be pointed at no test server. A release of a later version
// is the same build in an installation whose marker, and so whose signed version,
// names 0.2.98.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <regex>

#include "app_process.hpp"
#include "folder_files.hpp"
#include "loopback_https_server.hpp"
#include "release_signer.hpp"
#include "support/temp_folder.hpp"

namespace ruvovi::testing {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

const std::string kMarker = ".rovidarari-ruvovi-installation";
const std::string kExecutable = "rovidarari-ruvovi";
const std::string kNotLater = "Versione dell'aggiornamento non successiva a quella in uso.";
const std::string kInvalid = "Firma dell'aggiornamento non valida.";

// Runs a program to its end; its standard output goes to `output` when given.
int run_tool(const fs::path& program, const std::vector<std::string>& args,
             std::string* output = nullptr) {
  return run_program(program, args, Environment::process(), output);
}

fs::path tool(const std::string& name) {
  return find_program(name, Environment::process().get("PATH").value_or("/usr/bin:/bin"))
      .value_or(name);
}

// What an installation folder holds: each path with its size, links as links.
std::map<std::string, std::uintmax_t> contents(const fs::path& folder) {
  std::map<std::string, std::uintmax_t> seen;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    const bool file = entry.is_regular_file() && !entry.is_symlink();
    seen[fs::relative(entry.path(), folder)] = file ? entry.file_size() : 0;
  }
  return seen;
}

// The test build installed once and the releases packed from it, shared by the tests.
struct Releases {
  Releases() {
    EXPECT_EQ(run_tool(tool("cmake"), {"--install", RUVOVI_BUILD_DIR, "--prefix",
                                       (folder / "installed").string()}),
              0);
    template_installation = folder / "installed" / "share" / "rovidarari-ruvovi";
    // Without its debugging sections the executable packs, unpacks and copies faster.
    fs::copy_file(RUVOVI_E2E_BINARY, template_installation / kExecutable,
                  fs::copy_options::overwrite_existing);
    EXPECT_EQ(
        run_tool(tool("strip"), {"--strip-debug", (template_installation / kExecutable).string()}),
        0);
    std::string key_text;
    EXPECT_EQ(run_tool(RUVOVI_RELEASE_TOOL, {"keygen", key.string()}, &key_text), 0);
    public_key = key_text.substr(0, key_text.find('\n'));
    later = pack("later", "0.2.98");
    older = pack("older", "0.2.96");
    failing = pack("failing", "0.2.98", "#!/bin/sh\nexit 3\n");
  }

  // A signed release of the installation at `version`, its executable replaced
  // when `executable` is given; the archive's path.
  fs::path pack(const std::string& name, const std::string& version,
                const std::optional<std::string>& executable = {}) {
    const fs::path staging = folder / "staging";
    fs::remove_all(staging);
    fs::copy(template_installation, staging,
             fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    write_file(staging / kMarker, "com.rovidarari.ruvovi " + version + "\n");
    if (executable) write_file(staging / kExecutable, *executable);
    std::string printed;
    EXPECT_EQ(run_tool(RUVOVI_RELEASE_TOOL,
                       {"pack", "--key", key.string(), "--out", (folder / name).string(),
                        "--installation", staging.string()},
                       &printed),
              0);
    fs::remove_all(staging);
    return printed.substr(0, printed.find('\n'));
  }

  TempFolder folder{"ruvovi-releases-"};
  fs::path key = folder / "release-key.pem";
  fs::path template_installation;
  std::string public_key;
  fs::path later, older, failing;
};

Releases* releases = nullptr;

class InstalledUpdateE2eTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { releases = new Releases; }
  static void TearDownTestSuite() {
    delete releases;
    releases = nullptr;
  }

  ~InstalledUpdateE2eTest() override {
    for (pid_t pid : pids_with_token(home.token())) kill(pid, SIGKILL);
    eventually([&] { return processes_with_token(home.token()) == 0; });
  }

  // The per-user installation: `cmake --install` into the home's ~/.local.
  void install_for_the_user() {
    ASSERT_EQ(run_tool(tool("cmake"), {"--install", RUVOVI_BUILD_DIR, "--prefix",
                                       (home.root() / ".local").string()}),
              0);
    fs::copy_file(releases->template_installation / kExecutable, install / kExecutable,
                  fs::copy_options::overwrite_existing);
  }

  // Serves `archive` under `name` with the signature file `signature`, and the
  // manifest naming it.
  void publish(const fs::path& archive, std::string name = "", std::string signature = "") {
    if (name.empty()) name = archive.filename();
    if (signature.empty()) signature = read_file(archive.string() + ".sig");
    server.answer("/apps/latest.json", {.body = R"({"artefact":")" + name + R"("})"});
    server.answer("/apps/" + name, {.body_file = archive});
    server.answer("/apps/" + name + ".sig", {.body = signature});
  }

  std::unique_ptr<AppProcess> start(const fs::path& executable) {
    auto app = std::make_unique<AppProcess>(
        executable, home.environment({{"RUVOVI_E2E_RELEASE_BASE", server.base_url() + "/apps/"},
                                      {"RUVOVI_E2E_RELEASE_CA", server.ca_file().string()},
                                      {"RUVOVI_E2E_RELEASE_KEY", releases->public_key},
                                      {"TMPDIR", temp.string()}}));
    EXPECT_TRUE(app->report("ready"));
    return app;
  }

  // Runs the update scenario; its answer, when the application is still there to give one.
  std::optional<Json> update(AppProcess& app) {
    app.run("install-update");
    EXPECT_TRUE(app.report("update-manifest"));
    auto result = app.report("update-result", 20s);
    return result ? std::optional<Json>((*result)["value"]) : std::nullopt;
  }

  void quit_after_update(AppProcess& app) {
    app.run("install-update");
    auto exit = app.wait_exit(30s);
    ASSERT_TRUE(exit);
    EXPECT_EQ(exit->code(), 0);
  }

  // The one update folder the application left for its script, and its log.
  fs::path install_log() const {
    fs::path log;
    for (const auto& entry : fs::directory_iterator(temp)) log = entry.path() / "install.log";
    return log;
  }

  // A process of this test's home running the executable at `path`, other than `not_pid`.
  std::optional<pid_t> running_from(const fs::path& path, pid_t not_pid) const {
    for (pid_t pid : pids_with_token(home.token())) {
      std::error_code error;
      const auto exe = fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", error);
      if (!error && exe == path && pid != not_pid) return pid;
    }
    return std::nullopt;
  }

  TestHome home;
  LoopbackHttpsServer server;
  fs::path install = home.root() / ".local" / "share" / "rovidarari-ruvovi";
  fs::path temp = home.root() / "tmp";
};

TEST_F(InstalledUpdateE2eTest, TheInstalledApplicationUpdatesItselfInItsFolder) {
  fs::create_directories(temp);
  install_for_the_user();
  write_file(install / "left-by-this-release", "x");
  ASSERT_EQ(read_file(install / kMarker), "com.rovidarari.ruvovi 0.2.97\n");
  publish(releases->later);
  auto app = start(install / kExecutable);
  const pid_t old_pid = app->pid();
  EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(old_pid) + "/exe"), install / kExecutable);
  quit_after_update(*app);

  // The new release runs from the same folder once the script has seen it start and
  // removed the previous installation and the update folder.
  std::optional<pid_t> new_pid;
  ASSERT_TRUE(eventually(
      [&] {
        new_pid = running_from(install / kExecutable, old_pid);
        return new_pid && names_in(temp).empty();
      },
      60s))
      << read_file(install_log());
  EXPECT_EQ(read_file(install / kMarker), "com.rovidarari.ruvovi 0.2.98\n");
  EXPECT_FALSE(fs::exists(install / "left-by-this-release"));
  EXPECT_TRUE(fs::exists(install / "runtime" / "zoz-app" / "zoz-host" / "rpc.mjs"));
  EXPECT_EQ(names_in(install.parent_path()),
            (std::vector<std::string>{"applications", "icons", "rovidarari-ruvovi"}));
  EXPECT_EQ(server.count("/apps/" + releases->later.filename().string()), 1u);
}

TEST_F(InstalledUpdateE2eTest, RefusedReleasesLeaveTheApplicationRunningAndItsFolderAsItWas) {
  fs::create_directories(temp);
  install_for_the_user();
  const auto before = contents(install);
  auto app = start(install / kExecutable);
  const std::string later_name = releases->later.filename();
  const std::string later_signature = read_file(releases->later.string() + ".sig");
  std::string raised = later_signature;
  raised.replace(raised.find("version 0.2.98"), 14, "version 0.2.99");
  struct Case {
    std::string name;
    std::function<void()> serve;
    std::string refusal;
  };
  const std::vector<Case> cases = {
      {"an older signed version", [&] { publish(releases->older); }, kNotLater},
      {"a signature over another name",
       [&] { publish(releases->later, "rovidarari-ruvovi-0.2.99-linux.tar.gz", later_signature); },
       kInvalid},
      {"a signature whose version was raised",
       [&] { publish(releases->later, later_name, raised); }, kInvalid},
  };
  for (const auto& one : cases) {
    SCOPED_TRACE(one.name);
    one.serve();
    EXPECT_EQ(update(*app), Json({{"err", one.refusal}}));
    EXPECT_TRUE(app->running());
    EXPECT_TRUE(names_in(temp).empty());
  }
  EXPECT_EQ(server.count("/apps/" + releases->older.filename().string()), 0u);
  EXPECT_EQ(server.count("/apps/" + later_name), 0u);
  app->run("quit");
  ASSERT_TRUE(app->wait_exit(30s));
  EXPECT_EQ(contents(install), before);
}

TEST_F(InstalledUpdateE2eTest, AFolderWithoutTheMarkerIsNotReplaced) {
  fs::create_directories(temp);
  install_for_the_user();
  // The user's own folder of programs: the executable and its runtime beside a file of theirs.
  const fs::path bin = home.root() / "bin";
  fs::copy(install, bin, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  fs::remove(bin / kMarker);
  write_file(bin / "notes of the user.txt", "mine");
  const auto before = contents(bin);
  publish(releases->later);
  auto app = start(bin / kExecutable);
  quit_after_update(*app);
  ASSERT_TRUE(eventually([&] {
    return read_file(install_log()).ends_with("Installazione fallita (1).\n");
  })) << read_file(install_log());
  EXPECT_EQ(contents(bin), before);
  EXPECT_EQ(read_file(bin / "notes of the user.txt"), "mine");
  for (const auto& name : names_in(home.root())) EXPECT_FALSE(name.starts_with("bin.")) << name;
  EXPECT_FALSE(running_from(bin / kExecutable, app->pid()));
}

TEST_F(InstalledUpdateE2eTest, ANewExecutableThatCannotStartGivesThePreviousInstallationBack) {
  fs::create_directories(temp);
  install_for_the_user();
  const auto before = contents(install);
  const std::string executable = read_file(install / kExecutable);
  publish(releases->failing);
  auto app = start(install / kExecutable);
  quit_after_update(*app);
  ASSERT_TRUE(eventually(
      [&] { return read_file(install_log()).ends_with("Installazione fallita (3).\n"); }, 60s))
      << read_file(install_log());
  EXPECT_EQ(contents(install), before);
  EXPECT_EQ(read_file(install / kMarker), "com.rovidarari.ruvovi 0.2.97\n");
  EXPECT_TRUE(read_file(install / kExecutable) == executable);
  EXPECT_EQ(names_in(install.parent_path()),
            (std::vector<std::string>{"applications", "icons", "rovidarari-ruvovi"}));
}

// The layout, in a prefix whose path needs quoting in a desktop entry.
TEST(InstallationTest, LaysOutTheFolderTheDesktopEntryAndTheIcons) {
  TempFolder root{"ruvovi-install-"};
  // CMake cannot install under a path with a backslash, so that one is left out.
  const fs::path prefix = root / "it's \"my\" $HOME 100% `apps`";
  std::string output;
  ASSERT_EQ(run_tool(tool("cmake"), {"--install", RUVOVI_BUILD_DIR, "--prefix", prefix.string()},
                     &output),
            0)
      << output;
  const fs::path folder = prefix / "share" / "rovidarari-ruvovi";
  EXPECT_EQ(read_file(folder / kMarker), "com.rovidarari.ruvovi " RUVOVI_VERSION "\n");
  // Copies, not links into the source tree.
  EXPECT_FALSE(fs::is_symlink(folder / "runtime"));
  EXPECT_FALSE(fs::is_symlink(folder / "runtime" / "zoz-app"));
  EXPECT_TRUE(fs::is_regular_file(
      fs::symlink_status(folder / "runtime" / "zoz-app" / "zoz-host" / "rpc.mjs")));
  EXPECT_TRUE(fs::exists(folder / "runtime" / "zoz-app" / "package.json"));
  EXPECT_TRUE(fs::is_directory(folder / "runtime" / "zoz-app" / "node_modules"));
  EXPECT_FALSE(fs::exists(folder / "runtime" / "zoz-app" / "test"));
  EXPECT_EQ(fs::exists(folder / "runtime" / "node"),
            fs::exists(fs::path(RUVOVI_SOURCE_DIR) / "runtime" / "node"));
  EXPECT_EQ(fs::status(folder / kExecutable).permissions() & fs::perms::owner_exec,
            fs::perms::owner_exec);
  for (int side : {16, 22, 24, 32, 48, 64, 128, 256, 512}) {
    const std::string size = std::to_string(side) + "x" + std::to_string(side);
    const fs::path icon =
        prefix / "share" / "icons" / "hicolor" / size / "apps" / "com.rovidarari.ruvovi.png";
    // A PNG's header chunk holds its width and height, big-endian, at bytes 16 and 20.
    const std::string png = read_file(icon);
    ASSERT_GE(png.size(), 24u) << icon;
    EXPECT_EQ(png.substr(1, 3), "PNG") << icon;
    const auto number = [&png](std::size_t at) {
      std::uint32_t value = 0;
      for (std::size_t i = at; i < at + 4; ++i)
        value = value * 256 + static_cast<unsigned char>(png[i]);
      return value;
    };
    EXPECT_EQ(number(16), static_cast<std::uint32_t>(side)) << icon;
    EXPECT_EQ(number(20), static_cast<std::uint32_t>(side)) << icon;
  }

  const fs::path entry = prefix / "share" / "applications" / "com.rovidarari.ruvovi.desktop";
  std::string complaints;
  EXPECT_EQ(run_tool(tool("desktop-file-validate"), {entry.string()}, &complaints), 0)
      << complaints;
  EXPECT_EQ(complaints, "");
  // Exec names the installed executable as one quoted argument: the entry's string
  // escapes undone, then the quoting.
  const std::string text = read_file(entry);
  std::smatch exec;
  ASSERT_TRUE(std::regex_search(text, exec, std::regex("\nExec=\"(.*)\"\n")));
  const std::string raw = exec[1].str();
  std::string value;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == '\\' && i + 1 < raw.size()) ++i;
    value += raw[i];
  }
  std::string argument;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if ((value[i] == '\\' || value[i] == '%') && i + 1 < value.size()) ++i;
    argument += value[i];
  }
  EXPECT_EQ(argument, (folder / kExecutable).string());
  EXPECT_NE(text.find("\nIcon=com.rovidarari.ruvovi\n"), std::string::npos);
}

TEST(ReleaseToolTest, NeverOverwritesAKeyAndPacksOnlyAMarkedInstallation) {
  TempFolder root{"ruvovi-release-tool-"};
  const fs::path key = root / "key.pem";
  std::string printed;
  ASSERT_EQ(run_tool(RUVOVI_RELEASE_TOOL, {"keygen", key.string()}, &printed), 0);
  EXPECT_TRUE(std::regex_match(printed, std::regex("[0-9a-f]{64}\n"))) << printed;
  EXPECT_EQ(fs::status(key).permissions() & (fs::perms::group_all | fs::perms::others_all),
            fs::perms::none);
  const std::string key_text = read_file(key);
  EXPECT_NE(run_tool(RUVOVI_RELEASE_TOOL, {"keygen", key.string()}), 0);
  EXPECT_EQ(read_file(key), key_text);

  struct Case {
    std::string name;
    std::optional<std::string> marker;
  };
  const std::vector<Case> cases = {
      {"no marker", std::nullopt},
      {"another program's marker", "org.example.other 1.0\n"},
      {"a version that is no dotted number", "com.rovidarari.ruvovi 1.0-beta\n"},
      {"a version that would name another file", "com.rovidarari.ruvovi ../1\n"},
  };
  for (const auto& one : cases) {
    SCOPED_TRACE(one.name);
    const fs::path folder = root / "installation";
    fs::remove_all(folder);
    write_file(folder / kExecutable, "#!/bin/sh\n");
    if (one.marker) write_file(folder / kMarker, *one.marker);
    EXPECT_NE(
        run_tool(RUVOVI_RELEASE_TOOL, {"pack", "--key", key.string(), "--out",
                                       (root / "out").string(), "--installation", folder.string()}),
        0);
    EXPECT_TRUE(names_in(root / "out").empty());
  }
}

TEST(ReleaseToolTest, PacksABuildSignedOverNameVersionAndDigest) {
  TempFolder root{"ruvovi-release-tool-"};
  const fs::path key = root / "key.pem";
  std::string public_key;
  ASSERT_EQ(run_tool(RUVOVI_RELEASE_TOOL, {"keygen", key.string()}, &public_key), 0);
  std::string printed;
  ASSERT_EQ(run_tool(RUVOVI_RELEASE_TOOL,
                     {"pack", "--key", key.string(), "--out", (root / "out").string(), "--build",
                      RUVOVI_BUILD_DIR},
                     &printed),
            0);
  const std::string name = "rovidarari-ruvovi-" RUVOVI_VERSION "-linux.tar.gz";
  EXPECT_EQ(printed, (root / "out" / name).string() + "\n");
  EXPECT_EQ(names_in(root / "out"), (std::vector<std::string>{name, name + ".sig"}));

  const auto release =
      update::read_signed_release(*update::public_key_from_hex(public_key.substr(0, 64)),
                                  read_file(root / "out" / (name + ".sig")));
  ASSERT_TRUE(release);
  EXPECT_EQ(release->name, name);
  EXPECT_EQ(release->version, RUVOVI_VERSION);
  EXPECT_EQ(release->digest, sha256_of_file(root / "out" / name));

  // The archive is the installation folder's contents, the executable stripped.
  const fs::path unpacked = root / "unpacked";
  fs::create_directories(unpacked);
  ASSERT_EQ(
      run_tool(tool("tar"), {"-xzf", (root / "out" / name).string(), "-C", unpacked.string()}), 0);
  EXPECT_EQ(read_file(unpacked / kMarker), "com.rovidarari.ruvovi " RUVOVI_VERSION "\n");
  EXPECT_TRUE(fs::exists(unpacked / "runtime" / "zoz-app" / "zoz-host" / "rpc.mjs"));
  EXPECT_LT(fs::file_size(unpacked / kExecutable), fs::file_size(RUVOVI_PRODUCT_BINARY));
}

}  // namespace
}  // namespace ruvovi::testing
