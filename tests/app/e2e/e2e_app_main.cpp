// The application with test-only commands and the scenario interface: built only
// as a test target, never into the product. Reports go to standard output as
// "E2E <json>" lines; "run <scenario>" lines on standard input start scenarios.
// GCC 12 reports a false maybe-uninitialized inside std::variant for menu entries.
#ifndef __clang__
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <thread>

#include "app/run.hpp"
#include "core/json.hpp"
#include "core/runtime.hpp"
#include "desktop/environment/desktop_env_commands.hpp"
#include "desktop/update/update_commands.hpp"
#include "platform/environment.hpp"
#include "platform/page_budget.hpp"

namespace ruvovi {
namespace {

std::mutex marks_mutex;
Json marks = Json::array();

Result<Answer> echo(Invocation& call) {
  RUVOVI_TRY(value, call.args.required<Json>("value"));
  return Answer(value);
}

CommandTable test_rows() {
  CommandTable rows;
  rows.push_back(sync_row("e2e_echo", echo));
  rows.push_back(
      async_row("e2e_echo_async",
                [](Invocation& call) -> asio::awaitable<Result<Answer>> { co_return echo(call); }));
  rows.push_back(sync_row("e2e_bytes", [](Invocation& call) -> Result<Answer> {
    if (!call.args.is_bytes()) return fail("e2e_bytes takes bytes");
    return Answer(std::get<Bytes>(call.args.payload()));
  }));
  rows.push_back(sync_row("e2e_made_bytes", [](Invocation& call) -> Result<Answer> {
    RUVOVI_TRY(count, call.args.required<std::size_t>("count"));
    Bytes made(count);
    for (std::size_t i = 0; i < count; ++i) made[i] = static_cast<std::uint8_t>(i);
    return Answer(std::move(made));
  }));
  rows.push_back(sync_row("e2e_caller", [](Invocation& call) -> Result<Answer> {
    return Answer(Json(call.window_label));
  }));
  rows.push_back(sync_row("e2e_report", [](Invocation& call) -> Result<Answer> {
    RUVOVI_TRY(report, call.args.required<Json>("report"));
    report["window"] = call.window_label;
    std::printf("E2E %s\n", json_text(report).c_str());
    std::fflush(stdout);
    return Answer(Json(nullptr));
  }));
  // Text that is not UTF-8, in an answer and in an event.
  rows.push_back(sync_row("e2e_invalid_utf8", [](Invocation& call) -> Result<Answer> {
    (void)call.app.shell.emit_all("e2e-invalid-utf8", "\"a\xff\xfe b\"");
    return Answer(Json(std::string("a\xff\xfe b")));
  }));
  rows.push_back(sync_row("e2e_windows", [](Invocation& call) -> Result<Answer> {
    return Answer(Json(call.app.shell.window_labels()));
  }));
  rows.push_back(sync_row("e2e_mark", [](Invocation& call) -> Result<Answer> {
    std::lock_guard lock(marks_mutex);
    marks.push_back(
        {{"window", call.window_label},
         {"args", call.args.is_bytes() ? Json("bytes") : std::get<Json>(call.args.payload())}});
    return Answer(Json(nullptr));
  }));
  rows.push_back(sync_row("e2e_marks", [](Invocation&) -> Result<Answer> {
    std::lock_guard lock(marks_mutex);
    return Answer(marks);
  }));
  rows.push_back(sync_row("e2e_emit", [](Invocation& call) -> Result<Answer> {
    RUVOVI_TRY(large, call.args.required<std::uint64_t>("large"));
    auto& shell = call.app.shell;
    (void)shell.emit_all("e2e-event", Json("first").dump());
    (void)shell.emit_all("e2e-event", Json(std::string(large, 'L')).dump());
    (void)shell.emit_all("e2e-event", Json("third").dump());
    return Answer(Json(nullptr));
  }));
  // Each value given, back as one event "e2e-text" each, in one go.
  rows.push_back(sync_row("e2e_emit_values", [](Invocation& call) -> Result<Answer> {
    RUVOVI_TRY(values, call.args.required<Json>("values"));
    for (const Json& value : values) (void)call.app.shell.emit_all("e2e-text", value.dump());
    return Answer(Json(nullptr));
  }));
  // Messages go out from a worker thread, in order, one of them large.
  rows.push_back(async_row("e2e_channel", [](Invocation& call) -> asio::awaitable<Result<Answer>> {
    RUVOVI_CO_TRY(channel, call.args.required<IpcChannel>("channel"));
    RUVOVI_CO_TRY(count, call.args.required<std::uint64_t>("count"));
    RUVOVI_CO_TRY(large_at, call.args.required<std::uint64_t>("largeAt"));
    for (std::uint64_t n = 0; n < count; ++n) {
      Json message{{"n", n}, {"pad", std::string(n == large_at ? 200 * 1024 : 0, 'p')}};
      call.app.shell.send_channel(channel, message.dump());
    }
    co_return Answer(Json(nullptr));
  }));
  // A native producer on a thread of its own: `count` messages of `size` pad bytes,
  // as events "e2e-flood" or on `channel`, reading on only while its budget allows.
  rows.push_back(sync_row("e2e_flood", [](Invocation& call) -> Result<Answer> {
    RUVOVI_TRY(count, call.args.required<std::uint64_t>("count"));
    RUVOVI_TRY(size, call.args.required<std::uint64_t>("size"));
    RUVOVI_TRY(channel, call.args.optional<IpcChannel>("channel"));
    RUVOVI_TRY(budget, PageBudget::make(1024 * 1024));
    std::thread([&shell = call.app.shell, count, size, channel, budget] {
      for (std::uint64_t n = 0; n < count; ++n) {
        std::string message = Json{{"n", n}, {"pad", std::string(size, 'f')}}.dump();
        PageHold hold = budget->take(message.size());
        if (channel) {
          shell.send_channel(*channel, std::move(message), std::move(hold));
        } else {
          (void)shell.emit_all("e2e-flood", std::move(message), std::move(hold));
        }
        budget->wait_available();
      }
    }).detach();
    return Answer(Json(nullptr));
  }));
  rows.push_back(sync_row("e2e_monitor", [](Invocation& call) -> Result<Answer> {
    RUVOVI_TRY(monitor, call.app.shell.primary_monitor());
    if (!monitor) return Answer(Json(nullptr));
    return Answer(
        Json{{"width", monitor->width}, {"height", monitor->height}, {"scale", monitor->scale}});
  }));
  rows.push_back(sync_row("e2e_menu", [](Invocation& call) -> Result<Answer> {
    Menu menu = call.app.shell.default_app_menu();
    Submenu go{"Vai", true, {}};
    go.entries.push_back(
        MenuEntry{MenuItem{"go-dashboard", "Dashboard", true, std::string("CmdOrCtrl+1")}});
    menu.entries.push_back(MenuEntry{std::move(go)});
    if (auto set = call.app.shell.set_app_menu(menu); !set) return fail(set.error());
    return Answer(Json(nullptr));
  }));
  rows.push_back(
      async_row("e2e_pick_folder", [](Invocation& call) -> asio::awaitable<Result<Answer>> {
        auto picked = Oneshot<std::optional<std::filesystem::path>>::make();
        call.app.shell.post_main([&shell = call.app.shell, picked] {
          shell.pick_folder("Scegli la cartella e2e",
                            [picked](auto path) { picked->set(std::move(path)); });
        });
        auto path = co_await picked->wait();
        co_return Answer(path ? Json(path->string()) : Json(nullptr));
      }));
  rows.push_back(sync_row("e2e_quit", [](Invocation& call) -> Result<Answer> {
    quit_app(call.app);
    return Answer(Json(nullptr));
  }));
  return rows;
}

// Puts `rows` in place of the product's rows of the same names.
void replace_rows(CommandTable& commands, CommandTable rows) {
  std::erase_if(commands, [&rows](const CommandRow& row) {
    return std::ranges::any_of(rows,
                               [&row](const CommandRow& own) { return own.name == row.name; });
  });
  for (auto& row : rows) commands.push_back(std::move(row));
}

// The update commands against the test's release server and installation, when
// the test names them; the product's rows of the same names give way.
void use_test_release(CommandTable& commands) {
  const Environment& env = Environment::process();
  const auto base = env.get("RUVOVI_E2E_RELEASE_BASE");
  if (!base) return;
  update::UpdateSettings settings = update::product_update_settings();
  settings.endpoint = {*base, env.get("RUVOVI_E2E_RELEASE_CA")};
  settings.public_key = update::public_key_from_hex(env.get("RUVOVI_E2E_RELEASE_KEY").value_or(""));
  settings.executable = env.get("RUVOVI_E2E_INSTALL_EXE");
  CommandTable rows = update::update_command_rows(std::move(settings), quit_app);
  rows.push_back(sync_row("e2e_release_base", [base = *base](Invocation&) -> Result<Answer> {
    return Answer(Json(base));
  }));
  replace_rows(commands, std::move(rows));
}

// The desktop environment commands with the test's Node release, its authority and
// an empty resource folder in place of the build's, when the test names them.
void use_test_node_release(CommandTable& commands) {
  const Environment& env = Environment::process();
  const auto url = env.get("RUVOVI_E2E_NODE_URL");
  if (!url) return;
  const std::filesystem::path resources = env.get("RUVOVI_E2E_RESOURCE_DIR").value_or("/");
  desktop_env::DesktopEnvSettings settings{
      .places =
          [resources](App& app) {
            engine::EnginePlaces places = engine::application_places(app.shell);
            places.resource_dir = resources;
            places.source_dir = resources / "src";
            return places;
          },
      .app_node = {.release =
                       desktop_env::NodeRelease{*url, std::filesystem::path(*url).filename(),
                                                env.get("RUVOVI_E2E_NODE_SHA256").value_or("")},
                   .trust_roots = env.get("RUVOVI_E2E_NODE_CA")},
  };
  replace_rows(commands, desktop_env::desktop_env_command_rows(std::move(settings)));
}

// The interface files, with the test's loopback server address filled in.
AssetSource test_asset_source() {
  const std::string http =
      Environment::process().get("RUVOVI_E2E_HTTP").value_or("http://127.0.0.1:9");
  return [embedded = embedded_asset_source(),
          http](std::string_view path) -> Result<std::optional<AssetBody>> {
    auto asset = embedded(path);
    if (!asset || !*asset) return asset;
    auto& bytes = (*asset)->bytes;
    for (auto at = bytes.find("%E2E_HTTP%"); at != std::string::npos;
         at = bytes.find("%E2E_HTTP%", at)) {
      bytes.replace(at, 10, http);
    }
    return asset;
  };
}

// The lifecycle of a test run: scenarios are started by lines on standard input.
void read_scenarios(Shell& shell) {
  std::thread([&shell] {
    std::string line;
    while (std::getline(std::cin, line)) {
      if (line.starts_with("run ")) (void)shell.emit_all("e2e-run", Json(line.substr(4)).dump());
    }
  }).detach();
}

}  // namespace
}  // namespace ruvovi

int main() {
  using namespace ruvovi;
  AppAssembly assembly = product_assembly();
  for (auto& row : test_rows()) assembly.commands.push_back(std::move(row));
  use_test_release(assembly.commands);
  use_test_node_release(assembly.commands);
  assembly.assets = test_asset_source();
  assembly.app_icon = !Environment::process().get("RUVOVI_E2E_NO_ICON");
  assembly.setup_steps.insert(assembly.setup_steps.begin(), [](App& app) -> Result<void> {
    read_scenarios(app.shell);
    return {};
  });
  return run(std::move(assembly));
}
