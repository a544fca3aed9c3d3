#pragma once
// Terminal commands over a fake shell, with a fixture home and /bin/sh through the
// seam; reads the sessions' events and the processes they leave behind.
#include <chrono>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <thread>

#include "desktop/command_caller.hpp"
#include "desktop/terminal/terminal_commands.hpp"
#include "desktop/terminal/terminal_state.hpp"
#include "engine/support/folder_fixture.hpp"

namespace ruvovi::testing {

// A fake shell whose main thread can be held: posted work waits until released.
class HeldMainShell : public FakeShell {
 public:
  void post_main(std::move_only_function<void()> fn) override {
    {
      std::lock_guard lock(held_mutex_);
      if (held_) return posted_.push_back(std::move(fn));
    }
    fn();
  }
  void hold() {
    std::lock_guard lock(held_mutex_);
    held_ = true;
  }
  void release() {
    std::vector<std::move_only_function<void()>> posted;
    {
      std::lock_guard lock(held_mutex_);
      held_ = false;
      posted.swap(posted_);
    }
    for (auto& fn : posted) fn();
  }

 private:
  std::mutex held_mutex_;
  bool held_ = false;
  std::vector<std::move_only_function<void()>> posted_;
};

class TerminalHarness {
 public:
  explicit TerminalHarness(Environment::Map extra = {})
      : token_(std::to_string(std::random_device()())) {
    std::filesystem::create_directories(home());
    variables_ = {
        {"HOME", home().string()}, {"PATH", "/usr/bin:/bin"}, {"RUVOVI_TERMINAL_TOKEN", token_}};
    for (auto& [name, value] : extra) variables_[name] = value;
    caller.states.manage(std::make_shared<terminal::TerminalState>(
        [this](App&) {
          return terminal::TerminalPlaces{shell,
                                          {std::nullopt, folder / "src", Environment(variables_)}};
        },
        [](const std::filesystem::path&) { return std::optional<std::string>(); }));
  }

  std::filesystem::path home() const { return folder / "home"; }
  const std::string& token() const { return token_; }

  // The id, or the rejection text prefixed with "error: ".
  std::string open(int cols = 80, int rows = 24);
  std::string write(const std::string& id, const std::string& data);
  // Everything the session printed so far.
  std::string output(const std::string& id);
  bool wait_output(const std::string& id, const std::string& text,
                   std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // The "terminal-exit" payload for the id, once it came.
  std::optional<Json> wait_exit(const std::string& id,
                                std::chrono::milliseconds timeout = std::chrono::seconds(10));

  // Processes that carry this harness's token in their environment.
  std::vector<pid_t> token_processes() const;

  engine::fixtures::FolderFixture folder;
  std::filesystem::path shell = "/bin/sh";
  CommandCaller<HeldMainShell> caller{terminal::terminal_command_rows()};

 private:
  std::string token_;
  Environment::Map variables_;
};

template <class Check>
bool eventually(Check check, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (check()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return check();
}

// Threads and descriptors of this process, read from /proc.

}  // namespace ruvovi::testing
