#include "desktop/terminal/terminal_harness.hpp"

#include <algorithm>
#include <fstream>
#include <iterator>

namespace ruvovi::testing {
namespace {

std::string file_text(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// Whether a /proc environ text (entries ended by NUL) holds exactly `entry`.
bool carries(const std::string& environ, const std::string& entry) {
  std::size_t start = 0;
  while (start < environ.size()) {
    std::size_t end = std::min(environ.find('\0', start), environ.size());
    if (environ.compare(start, end - start, entry) == 0) return true;
    start = end + 1;
  }
  return false;
}

}  // namespace

std::string TerminalHarness::open(int cols, int rows) {
  auto answer = caller.call("terminal_open", {{"cols", cols}, {"rows", rows}});
  if (answer.starts_with("error: ")) return answer;
  return Json::parse(answer).get<std::string>();
}

std::string TerminalHarness::write(const std::string& id, const std::string& data) {
  return caller.call("terminal_write", {{"id", id}, {"data", data}});
}

std::string TerminalHarness::output(const std::string& id) {
  std::string text;
  for (const auto& event : caller.shell.events_named("terminal-data")) {
    auto payload = Json::parse(event.payload_json);
    if (payload["id"] == id) text += payload["data"].get<std::string>();
  }
  return text;
}

bool TerminalHarness::wait_output(const std::string& id, const std::string& text,
                                  std::chrono::milliseconds timeout) {
  return eventually([&] { return output(id).find(text) != std::string::npos; }, timeout);
}

std::optional<Json> TerminalHarness::wait_exit(const std::string& id,
                                               std::chrono::milliseconds timeout) {
  std::optional<Json> found;
  eventually(
      [&] {
        for (const auto& event : caller.shell.events_named("terminal-exit")) {
          auto payload = Json::parse(event.payload_json);
          if (payload["id"] == id) found = payload;
        }
        return found.has_value();
      },
      timeout);
  return found;
}

std::vector<pid_t> TerminalHarness::token_processes() const {
  std::vector<pid_t> found;
  const std::string entry = "RUVOVI_TERMINAL_TOKEN=" + token_;
  std::error_code error;
  for (const auto& process : std::filesystem::directory_iterator("/proc", error)) {
    const std::string name = process.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string stat = file_text(process.path() / "stat");
    const bool exited = stat.find(") Z ") != std::string::npos;
    if (!exited && carries(file_text(process.path() / "environ"), entry)) {
      found.push_back(std::stoi(name));
    }
  }
  return found;
}

}  // namespace ruvovi::testing
