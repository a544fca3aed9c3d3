#include "support/pulse_control.hpp"

#include <gtest/gtest.h>

#include "platform/child_process.hpp"
#include "platform/environment.hpp"

namespace ruvovi::testing {

void pactl(std::vector<std::string> args) {
  const auto path = Environment::process().get("PATH").value_or("/usr/bin:/bin");
  SpawnOptions options;
  options.program = find_program("pactl", path).value();
  std::string command = "pactl";
  for (const std::string& arg : args) command += " " + arg;
  options.args = std::move(args);
  options.environment = Environment::process();
  auto child = spawn_child(options);
  ASSERT_TRUE(child.has_value()) << child.error();
  EXPECT_TRUE((*child)->wait().success()) << command;
}

}  // namespace ruvovi::testing
