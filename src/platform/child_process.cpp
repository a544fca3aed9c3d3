#include "platform/child_process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "platform/adopted_children.hpp"
#include "platform/os_error.hpp"
#include "platform/session_kill.hpp"

namespace ruvovi {
namespace {

ChildExit decode_status(int status) {
  if (WIFSIGNALED(status)) return {SignalExit{WTERMSIG(status)}};
  return {NormalExit{WEXITSTATUS(status)}};
}

bool ends_group(ProcessGroup group) {
  return group == ProcessGroup::OwnGroup || group == ProcessGroup::NewSession;
}

// Whether the child has exited (blocking until it has unless WNOHANG is given),
// without reaping it.
bool wait_exited(pid_t pid, int flags) {
  siginfo_t info{};
  int rc;
  do {
    rc = waitid(P_PID, pid, &info, WEXITED | WNOWAIT | flags);
  } while (rc < 0 && errno == EINTR);
  return rc == 0 && info.si_pid == pid;
}

// Reaps an exited child. Its group is killed first: until the reaping, the group's
// id cannot belong to anyone else.
ChildExit reap_exited(pid_t pid, bool end_group) {
  if (end_group) ::kill(-pid, SIGKILL);
  int status = 0;
  const pid_t got = reap_owned_child(pid, &status);
  return got == pid ? decode_status(status) : ChildExit{NormalExit{-1}};
}

struct SpawnResources {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  SpawnResources() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
  }
  ~SpawnResources() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
  }
};

// Sets up one standard stream; for a pipe, returns the parent's end.
Result<UniqueFd> plan_stream(posix_spawn_file_actions_t& actions, const Stdio& mode, int target,
                             std::vector<UniqueFd>& child_ends) {
  if (std::holds_alternative<StdioInherit>(mode)) return UniqueFd();
  if (std::holds_alternative<StdioNull>(mode)) {
    posix_spawn_file_actions_addopen(&actions, target, "/dev/null",
                                     target == 0 ? O_RDONLY : O_WRONLY, 0);
    return UniqueFd();
  }
  if (auto* given = std::get_if<StdioFd>(&mode)) {
    posix_spawn_file_actions_adddup2(&actions, given->fd, target);
    return UniqueFd();
  }
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return fail(os_error_text(errno));
  UniqueFd read_end(ends[0]), write_end(ends[1]);
  const bool child_reads = target == 0;
  int child_fd = child_reads ? read_end.get() : write_end.get();
  posix_spawn_file_actions_adddup2(&actions, child_fd, target);
  child_ends.push_back(child_reads ? std::move(read_end) : std::move(write_end));
  return child_reads ? std::move(write_end) : std::move(read_end);
}

// The pty slave opened by path after the new session starts (glibc runs setsid
// before the file actions), without O_NOCTTY: it becomes the controlling terminal.
void plan_terminal(posix_spawn_file_actions_t& actions, const std::filesystem::path& slave) {
  posix_spawn_file_actions_addopen(&actions, 0, slave.c_str(), O_RDWR, 0);
  posix_spawn_file_actions_adddup2(&actions, 0, 1);
  posix_spawn_file_actions_adddup2(&actions, 0, 2);
}

std::vector<char*> c_strings(std::vector<std::string>& texts) {
  std::vector<char*> out;
  for (auto& text : texts) out.push_back(text.data());
  out.push_back(nullptr);
  return out;
}

}  // namespace

int ChildExit::code() const {
  if (auto* normal = std::get_if<NormalExit>(&how)) return normal->code;
  return 128 + std::get<SignalExit>(how).signal;
}

ChildProcess::ChildProcess(pid_t pid, UniqueFd in, UniqueFd out, UniqueFd err, ProcessGroup group)
    : stdin_pipe(std::move(in)),
      stdout_pipe(std::move(out)),
      stderr_pipe(std::move(err)),
      pid_(pid),
      group_(group) {}

ChildProcess::~ChildProcess() {
  std::lock_guard lock(mutex_);
  if (!exit_) reap_in_background(pid_, ends_group(group_));
}

std::optional<ChildExit> ChildProcess::try_wait() {
  std::lock_guard lock(mutex_);
  if (!exit_ && wait_exited(pid_, WNOHANG)) exit_ = reap_exited(pid_, ends_group(group_));
  return exit_;
}

ChildExit ChildProcess::wait() {
  // Wait without reaping, so a concurrent kill() never signals a recycled pid.
  wait_exited(pid_, 0);
  std::lock_guard lock(mutex_);
  if (!exit_) exit_ = reap_exited(pid_, ends_group(group_));
  return *exit_;
}

bool ChildProcess::has_exited() {
  std::lock_guard lock(mutex_);
  return exit_ || wait_exited(pid_, WNOHANG);
}

void ChildProcess::kill() {
  std::lock_guard lock(mutex_);
  if (exit_) return;
  // Groups its descendants made for themselves are found while they are still its
  // descendants, before the child dies and they pass to init; they die after the
  // child, so it cannot see them go and end on its own first.
  const std::set<pid_t> descendants =
      ends_group(group_) ? descendant_groups(pid_) : std::set<pid_t>{};
  if (group_ != ProcessGroup::Inherit) ::kill(-pid_, SIGKILL);
  ::kill(pid_, SIGKILL);
  for (pid_t group : descendants) ::kill(-group, SIGKILL);
}

std::optional<ChildExit> ChildProcess::exit_status() const {
  std::lock_guard lock(mutex_);
  return exit_;
}

Result<std::unique_ptr<ChildProcess>> spawn_child(const SpawnOptions& options) {
  SpawnResources spawn;
  std::vector<UniqueFd> child_ends;
  Result<UniqueFd> in, out, err;
  if (options.terminal) {
    plan_terminal(spawn.actions, *options.terminal);
  } else {
    in = plan_stream(spawn.actions, options.stdin_mode, 0, child_ends);
    if (!in) return fail(in.error());
    out = plan_stream(spawn.actions, options.stdout_mode, 1, child_ends);
    if (!out) return fail(out.error());
    err = plan_stream(spawn.actions, options.stderr_mode, 2, child_ends);
    if (!err) return fail(err.error());
  }
  if (options.working_dir) {
    posix_spawn_file_actions_addchdir_np(&spawn.actions, options.working_dir->c_str());
  }
  // Descriptors inherited without close-on-exec (from a launcher) stay here.
  posix_spawn_file_actions_addclosefrom_np(&spawn.actions, 3);

  short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
  sigset_t defaults, empty;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigemptyset(&empty);
  posix_spawnattr_setsigdefault(&spawn.attributes, &defaults);
  posix_spawnattr_setsigmask(&spawn.attributes, &empty);
  if (options.terminal) {
    flags |= POSIX_SPAWN_SETSID;
  } else if (options.group == ProcessGroup::OwnGroup) {
    flags |= POSIX_SPAWN_SETPGROUP;
    posix_spawnattr_setpgroup(&spawn.attributes, 0);
  } else if (options.group == ProcessGroup::NewSession || options.group == ProcessGroup::Detached) {
    flags |= POSIX_SPAWN_SETSID;
  }
  posix_spawnattr_setflags(&spawn.attributes, flags);

  std::vector<std::string> argv_texts{options.program.string()};
  argv_texts.insert(argv_texts.end(), options.args.begin(), options.args.end());
  std::vector<std::string> env_texts = options.environment.entries();
  auto argv = c_strings(argv_texts);
  auto envp = c_strings(env_texts);

  pid_t pid = 0;
  auto owned = hold_owned_children();
  int rc = posix_spawn(&pid, options.program.c_str(), &spawn.actions, &spawn.attributes,
                       argv.data(), envp.data());
  if (rc != 0) return fail(os_error_text(rc));
  count_owned_child(pid);
  owned.unlock();
  return std::make_unique<ChildProcess>(
      pid, std::move(*in), std::move(*out), std::move(*err),
      options.terminal ? ProcessGroup::NewSession : options.group);
}

std::optional<std::filesystem::path> find_program(const std::string& name,
                                                  const std::string& path_list) {
  if (name.find('/') != std::string::npos) return std::filesystem::path(name);
  std::size_t start = 0;
  while (start <= path_list.size()) {
    std::size_t end = path_list.find(':', start);
    if (end == std::string::npos) end = path_list.size();
    std::string_view entry(path_list.data() + start, end - start);
    if (!entry.empty() && entry.front() == '/') {
      std::filesystem::path candidate = std::filesystem::path(entry) / name;
      struct stat info {};
      if (stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
          access(candidate.c_str(), X_OK) == 0) {
        return candidate;
      }
    }
    start = end + 1;
  }
  return std::nullopt;
}

Result<void> start_detached(const std::filesystem::path& program, std::vector<std::string> args,
                            const Environment& environment) {
  SpawnOptions options{
      .program = program,
      .args = std::move(args),
      .environment = environment,
      .group = ProcessGroup::Detached,  // what it starts lives on after it
  };
  RUVOVI_TRY(child, spawn_child(options));
  return {};  // dropping the child hands it to the background reaper
}

void reap_in_background(pid_t pid, bool end_group) {
  std::thread([pid, end_group] {
    wait_exited(pid, 0);
    reap_exited(pid, end_group);
  }).detach();
}

}  // namespace ruvovi
