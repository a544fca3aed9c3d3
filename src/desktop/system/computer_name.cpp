#include "desktop/system/computer_name.hpp"

#include <optional>

#include "core/text.hpp"
#include "platform/child_output.hpp"

namespace ruvovi {
namespace {

std::optional<std::string> non_empty(std::string_view text) {
  const std::string_view trimmed = trim_unicode(text);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

std::optional<std::string> from_variable(const Environment& environment, const std::string& name) {
  auto value = environment.get(name);
  if (!value || !is_valid_utf8(*value)) return std::nullopt;
  return non_empty(*value);
}

// Runs "hostname" and waits for it with no time limit.
std::optional<std::string> from_hostname_program(const Environment& environment) {
  auto program = find_program("hostname", environment.get("PATH").value_or(""));
  if (!program) return std::nullopt;
  auto child = spawn_child({
      .program = *program,
      .environment = environment,
      .stdout_mode = StdioPipe{},
      .stderr_mode = StdioPipe{},
  });
  if (!child) return std::nullopt;
  ChildOutput output = collect_output(**child);
  if (!output.exit.success()) return std::nullopt;
  return non_empty(to_valid_utf8(output.out));
}

}  // namespace

std::string computer_name(const Environment& environment) {
  if (auto name = from_variable(environment, "COMPUTERNAME")) return *name;
  if (auto name = from_hostname_program(environment)) return *name;
  if (auto name = from_variable(environment, "HOSTNAME")) return *name;
  return "Computer";
}

}  // namespace ruvovi
