// The application's own Node runtime, downloaded from a loopback HTTPS server: a
// fixture release archive made with tar, its hash pinned through the settings.
#include "desktop/environment/app_node_install.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>

#include "core/json.hpp"
#include "desktop/download/sha256_stream.hpp"
#include "desktop/environment/node_choice.hpp"
#include "engine/node_selection.hpp"
#include "engine/support/folder_fixture.hpp"
#include "platform/process_runner.hpp"
#include "support/fake_shell.hpp"
#include "support/loopback_https_server.hpp"

namespace ruvovi::desktop_env {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::LoopbackHttpsServer;
using testing::ScriptedAnswer;

// No test request may go through a proxy of the environment. Set before threads run.
const bool kProxiesCleared = [] {
  for (const char* name :
       {"https_proxy", "HTTPS_PROXY", "http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"}) {
    unsetenv(name);
  }
  return true;
}();

constexpr const char* kArchivePath = "/dist/v20.19.0/node-v20.19.0-linux-x64.tar.xz";

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string sha256_hex(const std::string& bytes) {
  download::Sha256Stream stream;
  stream.update(bytes);
  return download::digest_hex(stream.finish());
}

// Names in a folder, sorted; none when it is missing.
std::vector<std::string> entries(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error)) {
    names.push_back(entry.path().filename().string());
  }
  std::ranges::sort(names);
  return names;
}

class AppNodeInstall : public ::testing::Test {
 public:
  AppNodeInstall() {
    tree.folder("tmp");
    places.home = tree / "home";
    places.source_dir = tree / "nowhere/src";
    places.path = "/usr/bin:/bin";
    places.system_root = tree / "sys";
  }

  // A release tree packed as .tar.xz under a top folder; its bytes. An escaping
  // archive also holds a member named "<top>/../../evil".
  std::string archive(const std::function<void(const fs::path&)>& fill,
                      bool escaping = false) const {
    const std::string top_name = "node-v20.19.0-linux-x64";
    fs::remove_all(tree / "pack");
    fs::create_directories(tree / "pack" / top_name);
    fill(tree / "pack" / top_name);
    const fs::path file = tree / "pack.tar.xz";
    std::vector<std::string> args{"-cJPf", file.string(), "-C", (tree / "pack").string(), top_name};
    if (escaping) {
      tree.file("pack/evil", "evil");
      args.insert(args.end(), {"--transform=s,^evil," + top_name + "/../../evil,", "evil"});
    }
    auto run = run_with_timeout("/usr/bin/tar", args, 20s);
    EXPECT_TRUE(run && run->exit_code == 0);
    return read_file(file);
  }
  std::string release_archive() const {
    return archive([this](const fs::path& top) {
      tree.file((top / "bin/node").string(), "#!/bin/sh\necho v20.19.0\n", true);
      tree.file((top / "lib/npm-cli.js").string(), "// npm\n");
      fs::create_symlink("../lib/npm-cli.js", top / "bin/npm");
    });
  }

  AppNodeSettings settings(const std::string& body) const {
    return {.release = NodeRelease{server.base_url() + kArchivePath,
                                   "node-v20.19.0-linux-x64.tar.xz", sha256_hex(body)},
            .temp_dir = tree / "tmp",
            .trust_roots = server.ca_file(),
            .deadline = 20s};
  }
  Result<void> install(const AppNodeSettings& given) {
    return install_app_node(shell, places, given);
  }
  std::vector<std::string> log_lines() {
    std::vector<std::string> lines;
    for (const auto& event : shell.events_named("desktop-env-log")) {
      const Json payload = Json::parse(event.payload_json);
      EXPECT_EQ(payload.at("tool"), "node");
      lines.push_back(payload.at("line").get<std::string>());
    }
    return lines;
  }
  fs::path target() const { return places.home / ".rovidarari/runtime/node"; }
  // What an older runtime left without its executable (one would answer as present).
  void older_target() const {
    tree.file((target() / "bin/old-tool").string(), "old tool", true);
    tree.file((target() / "old-only.txt").string(), "old");
  }

  engine::fixtures::FolderFixture tree;
  engine::NodeSearchPlaces places;
  LoopbackHttpsServer server;
  testing::FakeShell shell;
};

TEST_F(AppNodeInstall, ReplacesAnOlderRuntimeAndBecomesTheChosenOne) {
  older_target();
  const std::string body = release_archive();
  server.answer("/moved", {.status = 302, .headers = {"Location: " + std::string(kArchivePath)}});
  server.answer(kArchivePath, {.body = body});
  AppNodeSettings given = settings(body);
  given.release->url = server.base_url() + "/moved";

  ASSERT_TRUE(install(given)) << install(given).error();

  EXPECT_EQ(log_lines(), (std::vector<std::string>{"Download di Node.js v20.19.0\u2026",
                                                   "Estrazione di Node.js\u2026",
                                                   "Node di Rovidarari è pronto."}));
  EXPECT_EQ(entries(target()), (std::vector<std::string>{"bin", "lib"}));
  EXPECT_EQ(fs::read_symlink(target() / "bin/npm"), "../lib/npm-cli.js");
  EXPECT_EQ(entries(tree / "tmp"), std::vector<std::string>{});
  EXPECT_EQ(entries(target().parent_path()), std::vector<std::string>{"node"});
  EXPECT_EQ(server.count(kArchivePath), 1u);

  EXPECT_EQ(engine::bundled_node_binary(places), target() / "bin/node");
  ASSERT_TRUE(choose_node_preference(places.home, "bundled", std::nullopt));
  auto chosen = engine::resolve_node_runtime(places);
  ASSERT_TRUE(chosen) << chosen.error();
  EXPECT_EQ(chosen->source, "bundled");
  EXPECT_EQ(chosen->path, target() / "bin/node");
}

TEST_F(AppNodeInstall, ANodeInTheTopFolderPasses) {
  const std::string body = archive([this](const fs::path& top) {
    tree.file((top / "node").string(), "#!/bin/sh\necho v20.19.0\n", true);
  });
  server.answer(kArchivePath, {.body = body});
  ASSERT_TRUE(install(settings(body)));
  EXPECT_TRUE(fs::is_regular_file(target() / "node"));
}

struct RefusedCase {
  const char* name;
  int status;
  // The body served; the pinned hash is that of `hashed` when given.
  std::function<std::string(AppNodeInstall&)> body;
  std::optional<std::string> hashed;
  std::string error;
  bool extracts;  // the refusal comes after "Estrazione di Node.js…"
  std::optional<std::size_t> unsent_bytes = std::nullopt;  // the server vanishes before them
  std::vector<std::string> headers = {};
};

class AppNodeRefused : public AppNodeInstall, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(AppNodeRefused, LeavesTheOldRuntimeAndNoPrivateFolder) {
  const RefusedCase& c = GetParam();
  older_target();
  const std::string body = c.body(*this);
  server.answer(
      kArchivePath,
      {.status = c.status, .headers = c.headers, .body = body, .unsent_bytes = c.unsent_bytes});

  auto done = install(settings(c.hashed.value_or(body)));

  ASSERT_FALSE(done);
  EXPECT_EQ(done.error(), c.error);
  std::vector<std::string> lines{"Download di Node.js v20.19.0\u2026"};
  if (c.extracts) lines.push_back("Estrazione di Node.js\u2026");
  EXPECT_EQ(log_lines(), lines);
  EXPECT_EQ(entries(target()), (std::vector<std::string>{"bin", "old-only.txt"}));
  EXPECT_EQ(read_file(target() / "bin/old-tool"), "old tool");
  EXPECT_EQ(entries(tree / "tmp"), std::vector<std::string>{});
  EXPECT_EQ(entries(target().parent_path()), std::vector<std::string>{"node"});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AppNodeRefused,
    ::testing::Values(
        RefusedCase{"WrongHash", 200, [](AppNodeInstall& t) { return t.release_archive(); },
                    "another archive", std::string(kAppNodeChecksumText), false},
        RefusedCase{"ServerVanishesMidBody", 200,
                    [](AppNodeInstall& t) { return t.release_archive(); }, std::nullopt,
                    "transfer closed with 100 bytes remaining to read", false, 100},
        RefusedCase{"EndlessRedirects",
                    302,
                    [](AppNodeInstall&) { return std::string(); },
                    std::nullopt,
                    "Maximum (10) redirects followed",
                    false,
                    std::nullopt,
                    {"Location: " + std::string(kArchivePath)}},
        RefusedCase{"NotFound", 404, [](AppNodeInstall&) { return std::string("gone"); },
                    std::nullopt, "Download non riuscito (404)", false},
        RefusedCase{"NotAnArchive", 200,
                    [](AppNodeInstall&) { return std::string("not a tar archive at all"); },
                    std::nullopt, std::string(kAppNodeExtractText), true},
        RefusedCase{"MemberLeavingTheFolder", 200,
                    [](AppNodeInstall& t) {
                      return t.archive(
                          [&t](const fs::path& top) {
                            t.tree.file((top / "bin/node").string(), "x", true);
                          },
                          true);
                    },
                    std::nullopt, std::string(kAppNodeExtractText), true},
        RefusedCase{"NoNodeInside", 200,
                    [](AppNodeInstall& t) {
                      return t.archive(
                          [&t](const fs::path& top) { t.tree.file((top / "README.md").string()); });
                    },
                    std::nullopt, std::string(kAppNodeMissingText), true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AppNodeInstall, AnOwnRuntimeAlreadyThereAsksNothing) {
  tree.file((target() / "bin/node").string(), "#!/bin/sh\necho v18.0.0\n", true);
  ASSERT_TRUE(install(settings("unused")));
  EXPECT_EQ(log_lines(), std::vector<std::string>{"Node di Rovidarari è già disponibile."});
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(AppNodeInstall, AProcessorWithoutAReleaseAsksNothing) {
  AppNodeSettings given = settings("unused");
  given.release.reset();
  auto done = install(given);
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error(), kAppNodeUnsupportedText);
  EXPECT_TRUE(server.requests().empty());
}

TEST(AppNodeRelease, PinsTheOfficialArchives) {
  auto x64 = node_release_for("x86_64");
  ASSERT_TRUE(x64);
  EXPECT_EQ(x64->url, "https://nodejs.org/dist/v20.19.0/node-v20.19.0-linux-x64.tar.xz");
  EXPECT_EQ(x64->sha256, "b4e336584d62abefad31baecff7af167268be9bb7dd11f1297112e6eed3ca0d5");
  auto arm = node_release_for("aarch64");
  ASSERT_TRUE(arm);
  EXPECT_EQ(arm->archive_name, "node-v20.19.0-linux-arm64.tar.xz");
  EXPECT_FALSE(node_release_for("riscv64"));
}

}  // namespace
}  // namespace ruvovi::desktop_env
