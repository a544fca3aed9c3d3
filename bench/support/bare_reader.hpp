#pragma once
// Runs bare_reader.mjs on the engine's Node: the target defines RUVOVI_ENGINE_NODE
// and RUVOVI_BARE_READER.
#include <string>
#include <vector>

#include "platform/child_output.hpp"

namespace ruvovi::testing {

// The milliseconds the reader reports for `reader_args`, or -1 when it fails.
inline double bare_reader_milliseconds(const std::vector<std::string>& reader_args) {
  SpawnOptions options;
  options.program = RUVOVI_ENGINE_NODE;
  options.args = {RUVOVI_BARE_READER};
  options.args.insert(options.args.end(), reader_args.begin(), reader_args.end());
  options.environment = Environment::process();
  options.stdout_mode = StdioPipe{};
  auto child = spawn_child(options);
  if (!child) return -1;
  auto output = collect_output(**child);
  return output.exit.success() && !output.out.empty() ? std::stod(output.out) : -1;
}

}  // namespace ruvovi::testing
