// The environment check from the page of the real application: Git (a build
// dependency) is found, and the Node status names the runtime an engine would use.
#include <gtest/gtest.h>

#include "app_process.hpp"
#include "core/text.hpp"
#include "engine/engine_places.hpp"
#include "engine/node_selection.hpp"

namespace ruvovi::testing {
namespace {

using namespace std::chrono_literals;

TEST(DesktopEnvEndToEnd, PageSeesGitAndTheEnginesNodeRuntime) {
  TestHome home;
  AppProcess app(RUVOVI_E2E_BINARY, home.environment());
  ASSERT_TRUE(app.report("ready"));
  app.run("desktop-env");
  auto outcome = app.report("desktop-env", 30s);
  ASSERT_TRUE(outcome);
  const Json& status = (*outcome)["value"]["status"]["ok"];
  const Json& node = (*outcome)["value"]["node"]["ok"];
  EXPECT_EQ(status["git"]["installed"], true) << status;
  EXPECT_EQ(status["os"], "linux");

  engine::EnginePlaces places{std::filesystem::path(RUVOVI_E2E_BINARY).parent_path(),
                              engine::build_source_dir(), home.environment()};
  auto engine_runtime = engine::resolve_node_runtime(engine::node_search_places(places));
  ASSERT_TRUE(engine_runtime) << engine_runtime.error();
  EXPECT_EQ(node["path"], display_path(engine_runtime->path)) << node;
  EXPECT_EQ(node["source"], engine_runtime->source) << node;
  EXPECT_EQ(status["node"]["active"]["path"], node["path"]) << status;
  EXPECT_TRUE(node["version"].is_string()) << node;
  app.run("quit");
  EXPECT_TRUE(app.wait_exit(10s));
}

}  // namespace
}  // namespace ruvovi::testing
