#pragma once
// The real binary under a private X server with the test's loopback server.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "app_process.hpp"
#include "loopback_http_server.hpp"

namespace ruvovi::testing {

inline std::string read_text(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

inline const std::string kMainTitle = "Rovidarari Ruvovi";

inline std::string frame_page() {
  std::ifstream file(std::string(RUVOVI_E2E_UI_DIR) + "/probe.js");
  std::stringstream probe;
  probe << file.rdbuf();
  return "<!doctype html><body><script>" + probe.str() + "\ne2eProbe(\"remote\");</script></body>";
}

class ShellEndToEnd : public ::testing::Test {
 protected:
  LoopbackHttpServer server{
      {{"/frame.html", frame_page()},
       {"/top.html", "<!doctype html><title>elsewhere</title><p>elsewhere</p>"},
       {"/opened.html", "<!doctype html><title>elsewhere</title><p>opened</p>"},
       {"/call-window.html", "<!doctype html><title>Rovidarari</title>"}}};
  TestHome home;
  Environment environment = home.environment({{"RUVOVI_E2E_HTTP", server.base_url()}});

  // Starts the app and lets its first page load finish.
  std::unique_ptr<AppProcess> start_shown() {
    auto app = std::make_unique<AppProcess>(RUVOVI_E2E_BINARY, environment);
    EXPECT_TRUE(app->report("ready"));
    server.release_hold();
    EXPECT_TRUE(eventually([] { return !windows_titled(kMainTitle, true).empty(); }));
    return app;
  }

  Json outcome_of(AppProcess& app, const std::string& name,
                  std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
    auto report = app.report(name, timeout);
    return report ? (*report)["value"] : Json("no report " + name);
  }
};

}  // namespace ruvovi::testing
