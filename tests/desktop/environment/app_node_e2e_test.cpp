// The page installs the application's own Node runtime: the real application
// downloads a fixture release from a loopback HTTPS server, unpacks it into the home
// folder and then names it as the runtime it uses.
#include <gtest/gtest.h>

#include <fstream>

#include "app_process.hpp"
#include "desktop/download/sha256_stream.hpp"
#include "loopback_https_server.hpp"

namespace ruvovi::testing {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr const char* kArchivePath = "/dist/v20.19.0/node-v20.19.0-linux-x64.tar.xz";

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A release archive: a top folder with "bin/node" printing the version and "bin/npm"
// a relative link.
std::string release_archive(const fs::path& work) {
  const fs::path top = work / "pack/node-v20.19.0-linux-x64";
  fs::create_directories(top / "bin");
  std::ofstream(top / "bin/node") << "#!/bin/sh\necho v20.19.0\n";
  fs::permissions(top / "bin/node", fs::perms::owner_all);
  fs::create_symlink("node", top / "bin/npm");
  const fs::path archive = work / "node.tar.xz";
  EXPECT_EQ(run_program("/usr/bin/tar",
                        {"-cJf", archive.string(), "-C", top.parent_path().string(),
                         top.filename().string()},
                        Environment::process()),
            0);
  return read_file(archive);
}

std::string sha256_hex(const std::string& bytes) {
  download::Sha256Stream stream;
  stream.update(bytes);
  return download::digest_hex(stream.finish());
}

TEST(AppNodeEndToEnd, ThePageInstallsTheOwnRuntimeAndItBecomesTheOneUsed) {
  TestHome home;
  LoopbackHttpsServer server;
  const std::string archive = release_archive(home.root() / "work");
  server.answer(kArchivePath, {.body = archive});
  fs::create_directories(home.root() / "tmp");
  fs::create_directories(home.root() / "resources");
  Environment environment =
      home.environment({{"RUVOVI_E2E_NODE_URL", server.base_url() + kArchivePath},
                        {"RUVOVI_E2E_NODE_SHA256", sha256_hex(archive)},
                        {"RUVOVI_E2E_NODE_CA", server.ca_file().string()},
                        {"RUVOVI_E2E_RESOURCE_DIR", (home.root() / "resources").string()},
                        {"TMPDIR", (home.root() / "tmp").string()}});
  for (const char* name :
       {"https_proxy", "HTTPS_PROXY", "http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"}) {
    environment = environment.without(name);
  }
  AppProcess app(RUVOVI_E2E_BINARY, environment);
  ASSERT_TRUE(app.report("ready"));

  app.run("install-node");
  auto outcome = app.report("install-node", 60s);
  ASSERT_TRUE(outcome);
  const Json& value = (*outcome)["value"];
  const Json& result = value["result"]["ok"];
  ASSERT_TRUE(result.is_object()) << value;
  EXPECT_EQ(result["error"], nullptr) << result;
  EXPECT_EQ(result["pending"], false);
  EXPECT_EQ(result["status"]["node"]["bundled"]["available"], true) << result;
  EXPECT_EQ(result["status"]["node"]["ready"], true) << result;
  std::vector<Json> lines;
  for (const char* line : {"Download di Node.js v20.19.0\u2026", "Estrazione di Node.js\u2026",
                           "Node di Rovidarari è pronto."}) {
    lines.push_back({{"line", line}, {"tool", "node"}});
  }
  EXPECT_EQ(value["lines"], Json(lines));

  const fs::path target = home.root() / ".rovidarari/runtime/node";
  const Json& node = value["node"]["ok"];
  EXPECT_EQ(node["source"], "bundled") << node;
  EXPECT_EQ(node["path"], (target / "bin/node").string()) << node;
  EXPECT_EQ(node["version"], "v20.19.0") << node;
  EXPECT_EQ(fs::read_symlink(target / "bin/npm"), "node");
  EXPECT_TRUE(fs::is_empty(home.root() / "tmp"));
  EXPECT_EQ(server.count(kArchivePath), 1u);
  app.run("quit");
  EXPECT_TRUE(app.wait_exit(10s));
}

}  // namespace
}  // namespace ruvovi::testing
