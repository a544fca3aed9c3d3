#include "support/pactl.hpp"

#include "platform/child_process.hpp"

namespace ruvovi::testing {

Result<void> pactl(std::vector<std::string> args) {
  const auto path = Environment::process().get("PATH").value_or("/usr/bin:/bin");
  auto program = find_program("pactl", path);
  if (!program) return fail("pactl is not installed");
  SpawnOptions options;
  options.program = *program;
  options.args = std::move(args);
  options.environment = Environment::process();
  auto child = spawn_child(options);
  if (!child) return fail(std::move(child.error()));
  if (!(*child)->wait().success()) return fail("pactl failed");
  return {};
}

}  // namespace ruvovi::testing
