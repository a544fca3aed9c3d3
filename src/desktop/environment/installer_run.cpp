#include "desktop/environment/installer_run.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <thread>

#include "core/text.hpp"
#include "desktop/environment/desktop_env_log.hpp"
#include "platform/child_process.hpp"

namespace ruvovi::desktop_env {
namespace {

constexpr std::size_t kReadBytes = 8192;

std::string command_line(const std::filesystem::path& program,
                         const std::vector<std::string>& args) {
  std::string line = program.string();
  for (const auto& arg : args) line += " " + arg;
  return line;
}

// One line without its line feed and a carriage return before it; false once the
// line is not valid UTF-8.
bool send_line(Shell& shell, std::string_view log_name, std::string_view line) {
  if (line.ends_with('\r')) line.remove_suffix(1);
  if (!is_valid_utf8(line)) return false;
  emit_desktop_env_log(shell, log_name, line);
  return true;
}

}  // namespace

void forward_installer_output(Shell& shell, std::string_view log_name, UniqueFd pipe) {
  std::string pending;
  char buffer[kReadBytes];
  for (;;) {
    const ssize_t got = ::read(pipe.get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    pending.append(buffer, static_cast<std::size_t>(got));
    std::size_t start = 0;
    for (auto end = pending.find('\n'); end != std::string::npos; end = pending.find('\n', start)) {
      if (!send_line(shell, log_name, std::string_view(pending).substr(start, end - start))) {
        return;
      }
      start = end + 1;
    }
    pending.erase(0, start);
  }
  if (!pending.empty()) send_line(shell, log_name, pending);
}

Result<void> run_installer(Shell& shell, std::string_view log_name,
                           const std::filesystem::path& program,
                           const std::vector<std::string>& args) {
  emit_desktop_env_log(shell, log_name, command_line(program, args));
  SpawnOptions options{
      .program = program,
      .args = args,
      .environment = Environment::process(),
      .stdin_mode = StdioInherit{},
      .stdout_mode = StdioPipe{},
      .stderr_mode = StdioPipe{},
      // What the installer leaves running ends with it, so the pipes end too.
      .group = ProcessGroup::OwnGroup,
  };
  auto child = spawn_child(options);
  if (!child) return fail("Impossibile avviare " + program.string() + ": " + child.error());
  // jthreads: should the second fail to start, the first is joined, not left running.
  std::jthread out(forward_installer_output, std::ref(shell), log_name,
                  std::move((*child)->stdout_pipe));
  std::jthread err(forward_installer_output, std::ref(shell), log_name,
                  std::move((*child)->stderr_pipe));
  const ChildExit exit = (*child)->wait();
  out.join();
  err.join();
  if (exit.success()) return {};
  return fail("Installazione non riuscita (codice " +
              std::to_string(static_cast<std::int32_t>(exit.code())) + ").");
}

}  // namespace ruvovi::desktop_env
