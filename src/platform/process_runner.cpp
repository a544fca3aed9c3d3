#include "platform/process_runner.hpp"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "core/text.hpp"
#include "platform/child_process.hpp"

namespace ruvovi {
namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kPollStep = std::chrono::milliseconds(20);
constexpr auto kKillWait = std::chrono::milliseconds(400);
constexpr auto kOutputWait = std::chrono::milliseconds(300);

// Reads a pipe to its end, for at most `wait`. Nothing arrives when the end does
// not come in time (a process the program left behind may still hold the pipe).
std::string collect_output(const UniqueFd& pipe, Clock::duration wait) {
  const auto deadline = Clock::now() + wait;
  std::string bytes;
  char buffer[8192];
  while (true) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return {};
    pollfd ready{pipe.get(), POLLIN, 0};
    int polled = ::poll(&ready, 1, static_cast<int>(left));
    if (polled < 0 && errno == EINTR) continue;
    if (polled <= 0) return polled == 0 ? std::string() : bytes;
    ssize_t got = ::read(pipe.get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return bytes;  // the end, or a read error: what came before stays
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
}

}  // namespace

Result<RunOutput> run_with_timeout(const std::filesystem::path& program,
                                   const std::vector<std::string>& arguments,
                                   std::chrono::nanoseconds limit, std::stop_token stop) {
  if (stop.stop_requested()) return fail("stopped");
  SpawnOptions options{
      .program = program,
      .args = arguments,
      // Git must never ask for credentials; set for every program run here.
      .environment = Environment::process().with("GIT_TERMINAL_PROMPT", "0"),
      .stdin_mode = StdioNull{},
      .stdout_mode = StdioPipe{},
      .stderr_mode = StdioPipe{},
      // Its own group, so that nothing it leaves behind outlives the run.
      .group = ProcessGroup::OwnGroup,
  };
  auto spawned = spawn_child(options);
  if (!spawned) return fail(spawned.error());
  ChildProcess& child = **spawned;

  const auto start = Clock::now();
  // The child stays unreaped until its output is read, so its group can still be
  // killed when reaping it.
  while (!child.has_exited()) {
    const bool stopped = stop.stop_requested();
    if (stopped || Clock::now() - start >= limit) {
      child.kill();
      const auto killed = Clock::now();
      while (!child.try_wait() && Clock::now() - killed < kKillWait) {
        std::this_thread::sleep_for(kPollStep);
      }
      // A child not seen to exit is reaped in the background when `child` goes.
      return fail(stopped ? "stopped" : "timeout");
    }
    std::this_thread::sleep_for(kPollStep);
  }

  RunOutput output;
  output.stdout_bytes = collect_output(child.stdout_pipe, kOutputWait);
  output.stderr_bytes = collect_output(child.stderr_pipe, kOutputWait);
  output.exit_code = child.wait().code();
  return output;
}

std::optional<std::string> answered_text(const Result<RunOutput>& run) {
  if (!run || run->exit_code != 0) return std::nullopt;
  std::string text(trim_unicode(to_valid_utf8(run->stdout_bytes)));
  if (text.empty()) return std::nullopt;
  return text;
}

}  // namespace ruvovi
