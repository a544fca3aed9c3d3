#pragma once
// Runs one short external program (a version query) and waits for it at most a
// given time, so a missing, hung or slow tool cannot stall its caller.
#include <chrono>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "core/result.hpp"

namespace ruvovi {

struct RunOutput {
  std::string stdout_bytes;  // raw bytes, not decoded
  std::string stderr_bytes;
  int exit_code = 0;  // 128 + signal for a program killed by a signal
};

// Errors: the system's text for a start failure, "timeout" when the limit passed and
// "stopped" when `stop` was asked for first (the program is then killed, or not
// started). Blocks the calling thread.
Result<RunOutput> run_with_timeout(const std::filesystem::path& program,
                                   const std::vector<std::string>& arguments,
                                   std::chrono::nanoseconds limit, std::stop_token stop = {});

// What a version query answered: the standard output (decoded, invalid sequences
// replaced, trimmed) of a run that ended with code 0 and printed something.
std::optional<std::string> answered_text(const Result<RunOutput>& run);

}  // namespace ruvovi
