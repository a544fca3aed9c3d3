#pragma once
// The real GTK shell for end-to-end tests under Xvfb: its loop runs on the test's
// thread while a driver thread plays the user with xdotool and calls commands.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "core/dispatcher.hpp"
#include "platform/child_process.hpp"
#include "shell/gtk_shell.hpp"

namespace ruvovi::testing {

using namespace std::chrono_literals;

// Runs an X tool found on PATH with these arguments and answers its exit code.
inline int x_tool(const std::string& name, std::vector<std::string> arguments) {
  const auto& environment = Environment::process();
  auto program = find_program(name, environment.get("PATH").value_or(""));
  if (!program) return -1;
  auto child =
      spawn_child({.program = *program, .args = std::move(arguments), .environment = environment});
  return child ? (*child)->wait().code() : -1;
}

inline int xdotool(std::vector<std::string> arguments) {
  return x_tool("xdotool", std::move(arguments));
}

// Waits for a window with this exact title and gives it the keyboard focus.
inline bool focus_window_titled(const std::string& title) {
  for (int tries = 0; tries < 200; ++tries) {
    if (xdotool(
            {"search", "--onlyvisible", "--name", "^" + title + "$", "windowfocus", "--sync"}) == 0)
      return true;
    std::this_thread::sleep_for(50ms);
  }
  return false;
}

class GtkShellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto made = GtkShell::create(
        {"com.rovidarari.ruvovi.pickers-e2e", "Pickers", "0",
         [](std::string_view) { return Result<std::optional<AssetBody>>(std::nullopt); }});
    ASSERT_TRUE(made.has_value()) << made.error();
    shell = std::move(*made);
  }

  // Runs the shell's loop on this thread while `drive` plays the user on another.
  void run_with(CommandTable rows, std::function<void()> drive) {
    Runtime runtime{2, 4};
    States states;
    App app{*shell, runtime, states};
    Dispatcher dispatcher{app, std::move(rows)};
    dispatcher_ = &dispatcher;
    ShellHandlers handlers;
    handlers.setup = [&]() -> Result<void> {
      std::thread([&, drive] {
        drive();
        shell->exit(0);
      }).detach();
      return {};
    };
    auto ran = shell->run(std::move(handlers), std::nullopt);
    ASSERT_TRUE(ran.has_value()) << ran.error();
    runtime.stop();
  }

  static std::string answer_of(std::future<std::string>& answer) {
    if (answer.wait_for(30s) != std::future_status::ready) return "unsettled";
    return answer.get();
  }

  // Dispatches a command on the shell's main thread; the future holds its answer
  // as JSON text, or "error: " and the rejection text.
  std::future<std::string> start(const std::string& name, Json args = Json::object()) {
    auto settled = std::make_shared<std::promise<std::string>>();
    auto answer = settled->get_future();
    shell->post_main([dispatcher = dispatcher_, name, args = std::move(args), settled]() mutable {
      Request request{name, std::move(args), "main", Responder([settled](Result<Answer> r) {
                        settled->set_value(r ? answer_json_text(*r) : "error: " + r.error());
                      })};
      dispatcher->dispatch(request);
    });
    return answer;
  }

  std::unique_ptr<GtkShell> shell;
  Dispatcher* dispatcher_ = nullptr;  // while run_with runs
};

}  // namespace ruvovi::testing
