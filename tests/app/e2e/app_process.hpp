#pragma once
// Runs the application binary for a test in a home of its own, reads its "E2E"
// report lines and starts its scenarios.
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/json.hpp"
#include "platform/child_process.hpp"

namespace ruvovi::testing {

// Private HOME, XDG folders and a token every descendant inherits.
class TestHome {
 public:
  TestHome();
  ~TestHome();
  Environment environment(const std::map<std::string, std::string>& extra = {}) const;
  const std::string& token() const { return token_; }
  const std::filesystem::path& root() const { return root_; }

 private:
  std::filesystem::path root_;
  std::string token_;
};

class AppProcess {
 public:
  // Standard error goes to `stderr_file` when one is given.
  AppProcess(const std::filesystem::path& binary, const Environment& environment,
             const std::filesystem::path& stderr_file = {});
  ~AppProcess();

  // The next report named `name` (earlier ones with other names are kept).
  std::optional<Json> report(const std::string& name,
                             std::chrono::milliseconds timeout = std::chrono::seconds(60));
  void run(const std::string& scenario);
  std::optional<ChildExit> wait_exit(std::chrono::milliseconds timeout);
  bool running();
  pid_t pid() const { return child_->pid(); }

 private:
  bool read_more(std::chrono::steady_clock::time_point deadline);

  std::unique_ptr<ChildProcess> child_;
  UniqueFd stderr_file_;
  std::string pending_;
  std::vector<Json> reports_;
};

// Runs a program to its end and returns its exit code (-1 when it cannot start).
int run_program(const std::filesystem::path& program, const std::vector<std::string>& args,
                const Environment& environment, std::string* output = nullptr);

// The processes that carry `token` in their environment, and how many they are.
std::vector<pid_t> pids_with_token(const std::string& token);
int processes_with_token(const std::string& token);
// A process's resident memory in KiB, 0 when it is gone.
std::size_t resident_kib(pid_t pid);

// Top-level X windows whose title is exactly `title`, mapped ones only if asked.
std::vector<unsigned long> windows_titled(const std::string& title, bool visible_only);
// A window's position on the screen and its size, read by xdotool.
struct WindowGeometry {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const WindowGeometry&) const = default;
};
std::optional<WindowGeometry> window_geometry(unsigned long window);
// Asks a window to close, as a window manager does (WM_DELETE_WINDOW).
void request_close(unsigned long window);
// Saves a screenshot of the whole screen.
bool save_screenshot(const std::filesystem::path& file);

// Waits until `check` holds or the time runs out.
template <class Check>
bool eventually(Check check, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (check()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return check();
}

}  // namespace ruvovi::testing
