#include "engine/engine_process.hpp"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "platform/marked_processes.hpp"
#include "platform/pipe_capacity.hpp"
#include "platform/process_stat.hpp"

namespace ruvovi::engine {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kExitCheck = std::chrono::milliseconds(20);
constexpr auto kKillWait = std::chrono::milliseconds(400);
constexpr auto kExitWait = std::chrono::milliseconds(500);
constexpr auto kLastWordsWait = std::chrono::milliseconds(40);
// The engine writes a turn's events at once, some hundreds of KiB in a flood: a pipe
// that holds them lets it read on while the host reads, instead of taking turns.
constexpr std::size_t kOutputPipeBytes = 1024 * 1024;

void wait_until_exited(ChildProcess& child, Clock::duration limit) {
  const auto start = Clock::now();
  while (Clock::now() - start < limit && !child.try_wait()) {
    std::this_thread::sleep_for(kExitCheck);
  }
}

// The mark the engine gives all it starts: its pid and start time.
std::string engine_mark(pid_t engine) {
  auto stat = read_process_stat(std::filesystem::path("/proc") / std::to_string(engine));
  return std::string(kEngineMarkVariable) + "=" + std::to_string(engine) + ":" +
         std::to_string(stat ? stat->start_time : 0);
}

// Reads the engine's output until it ends, then ends what the engine left behind and
// tells the page that its sessions ended.
void follow_engine(UniqueFd out, std::shared_ptr<PendingRequests> pending,
                   std::shared_ptr<StderrTail> tail, std::shared_ptr<PageBudget> budget,
                   std::shared_ptr<OpenSessions> sessions, EventSink emit,
                   const std::string& mark_entry, pid_t engine) {
  read_engine_stdout(std::move(out), std::move(pending), std::move(tail), std::move(budget),
                     [&sessions, &emit](std::string payload, PageHold hold) {
                       sessions->note_event(payload);
                       emit(std::move(payload), std::move(hold));
                     });
  end_marked_processes(mark_entry, engine);
  for (auto& ended : sessions->end_all()) emit(std::move(ended), PageHold{});
}

}  // namespace

Result<std::unique_ptr<EngineProcess>> EngineProcess::start(const EngineLaunch& launch,
                                                            EventSink emit) {
  SpawnOptions options{
      .program = launch.node,
      .args = {launch.script.string()},
      .environment = launch.environment,
      .working_dir = launch.working_dir,
      .stdin_mode = StdioPipe{},
      .stdout_mode = StdioPipe{},
      .stderr_mode = StdioPipe{},
      .group = ProcessGroup::OwnGroup,
  };
  auto spawned = spawn_child(options);
  if (!spawned) return fail("Impossibile avviare gli agenti: " + spawned.error());
  auto child = std::move(*spawned);
  if (!child->stdin_pipe || !child->stdout_pipe || !child->stderr_pipe) {
    child->kill();
    return fail("Motore degli agenti non disponibile");
  }
  UniqueFd out = std::move(child->stdout_pipe);
  widen_pipe(out.get(), kOutputPipeBytes);
  UniqueFd err = std::move(child->stderr_pipe);
  UniqueFd in = std::move(child->stdin_pipe);
  auto budget = PageBudget::make(kPageBudgetBytes);
  if (!budget) {
    child->kill();
    return fail("Motore degli agenti non disponibile: " + budget.error());
  }
  auto engine = std::make_unique<EngineProcess>(std::move(child), std::move(in));
  std::thread(follow_engine, std::move(out), engine->pending_, engine->stderr_tail_,
              std::move(*budget), engine->sessions_, std::move(emit), engine_mark(engine->pid()),
              engine->pid())
      .detach();
  std::thread(read_engine_stderr, std::move(err), engine->stderr_tail_).detach();
  return engine;
}

EngineProcess::EngineProcess(std::shared_ptr<ChildProcess> child, UniqueFd stdin_pipe)
    : stdin_(std::move(stdin_pipe)), child_(std::move(child)) {}

EngineProcess::~EngineProcess() {
  child_->kill();
  wait_until_exited(*child_, kKillWait);
}

bool EngineProcess::is_running() { return !child_->try_wait(); }

void EngineProcess::wait_exit() {
  wait_until_exited(*child_, kExitWait);
  std::this_thread::sleep_for(kLastWordsWait);
}

std::expected<void, WriteError> EngineProcess::write_line(std::string_view line) {
  std::lock_guard lock(stdin_mutex_);
  while (!line.empty()) {
    ssize_t wrote = ::write(stdin_.get(), line.data(), line.size());
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote < 0) return std::unexpected(WriteError{errno});
    line.remove_prefix(static_cast<std::size_t>(wrote));
  }
  return {};
}

}  // namespace ruvovi::engine
