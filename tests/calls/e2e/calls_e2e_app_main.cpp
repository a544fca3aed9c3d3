// The application with a page that places a call: built only as a
// test target. Page reports go to standard output as "E2E <json>" lines; "run <text>" lines
// on standard input reach the page as the event "e2e-run".
// GCC 12 reports a false maybe-uninitialized inside std::variant for menu entries.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include <cstdio>
#include <iostream>
#include <thread>

#include "app/run.hpp"
#include "core/json.hpp"

namespace ruvovi {
namespace {

Result<Answer> print_report(Invocation& call) {
  RUVOVI_TRY(report, call.args.required<Json>("report"));
  std::printf("E2E %s\n", report.dump().c_str());
  std::fflush(stdout);
  return Answer(Json(nullptr));
}

Result<void> forward_stdin(App& app) {
  std::thread([&shell = app.shell] {
    std::string line;
    while (std::getline(std::cin, line)) {
      if (line.starts_with("run ")) (void)shell.emit_all("e2e-run", Json(line.substr(4)).dump());
    }
  }).detach();
  return {};
}

}  // namespace
}  // namespace ruvovi

int main() {
  using namespace ruvovi;
  AppAssembly assembly = product_assembly();
  assembly.commands.push_back(sync_row("e2e_report", print_report));
  assembly.setup_steps.insert(assembly.setup_steps.begin(), forward_stdin);
  return run(std::move(assembly));
}
