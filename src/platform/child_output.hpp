#pragma once
// Everything a child writes to its piped standard output and error, read until both
// end, and how it exited.
#include <string>

#include "platform/child_process.hpp"

namespace ruvovi {

struct ChildOutput {
  ChildExit exit;
  std::string out;
  std::string err;
};

// Reads both pipes (either may be absent) together, so a full one never stalls the
// child, then waits for the child without a time limit.
ChildOutput collect_output(ChildProcess& child);

}  // namespace ruvovi
