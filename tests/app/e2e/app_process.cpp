/*
 * Drives the application from outside: scenarios go in as lines on its standard input, and reports
 * come back as lines on its standard output. `report` first looks through the reports already
 * received and otherwise calls `read_more`, which splits the output into lines and queues what it
 * finds. `TestHome` puts a random token into the environment, by which `pids_with_token` later
 * recognises the processes descended from a test. The window helpers mostly run command line tools
 * through `run_program` and parse their text.
 */
#include "app_process.hpp"

#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

namespace ruvovi::testing {
namespace {

// The result is all decimal digits, so it fits a folder name and an environment entry as it is.
std::string random_token() {
  std::random_device device;
  std::mt19937_64 random(device());
  return std::to_string(random()) + std::to_string(random());
}

std::filesystem::path find_tool(const std::string& name) {
  return find_program(name, Environment::process().get("PATH").value_or("/usr/bin:/bin"))
      .value_or(name);
}

}  // namespace

// `root_` is declared before `token_` and so initialised first; its path is therefore set in the
// body, where the token exists.
TestHome::TestHome() : token_(random_token()) {
  root_ = std::filesystem::temp_directory_path() / ("ruvovi-e2e-" + token_);
  for (const char* sub : {"run", "data", "cache", "config"})
    std::filesystem::create_directories(root_ / sub);
  // The XDG rules want the runtime folder open to its owner alone, whatever the umask left.
  std::filesystem::permissions(root_ / "run", std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::replace);
}

// The error code overload keeps a failed removal from throwing out of the destructor.
TestHome::~TestHome() {
  std::error_code ignored;
  std::filesystem::remove_all(root_, ignored);
}

Environment TestHome::environment(const std::map<std::string, std::string>& extra) const {
  Environment environment = Environment::process()
                                .with("HOME", root_.string())
                                .with("XDG_RUNTIME_DIR", (root_ / "run").string())
                                .with("XDG_DATA_HOME", (root_ / "data").string())
                                .with("XDG_CACHE_HOME", (root_ / "cache").string())
                                .with("XDG_CONFIG_HOME", (root_ / "config").string())
                                .with("RUVOVI_E2E_TOKEN", token_);
  // The extra values are applied last, so a test can override even HOME or the token.
  for (const auto& [name, value] : extra) environment = environment.with(name, value);
  return environment;
}

AppProcess::AppProcess(const std::filesystem::path& binary, const Environment& environment,
                       const std::filesystem::path& stderr_file) {
  SpawnOptions options;
  options.program = binary;
  options.environment = environment;
  options.stdin_mode = StdioPipe{};
  options.stdout_mode = StdioPipe{};
  options.stderr_mode = StdioInherit{};
  if (!stderr_file.empty()) {
    // If the file cannot be opened, standard error stays inherited. O_TRUNC drops what an earlier
    // start wrote to the same file.
    stderr_file_ =
        UniqueFd(open(stderr_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    if (stderr_file_) options.stderr_mode = StdioFd{stderr_file_.get()};
  }
  options.group = ProcessGroup::OwnGroup;
  auto child = spawn_child(options);
  if (!child) throw std::runtime_error("cannot start " + binary.string() + ": " + child.error());
  child_ = std::move(*child);
}

// The kill is skipped once an exit status is known, but the wait is made in both cases, so the
// destructor returns only after the child has ended.
AppProcess::~AppProcess() {
  if (!child_->exit_status()) child_->kill();
  child_->wait();
}

// True means that bytes arrived, not that a report is complete. False stands alike for a passed
// deadline, the end of the output and a read error.
bool AppProcess::read_more(std::chrono::steady_clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  // A negative timeout would make `poll` wait without limit.
  if (left.count() <= 0) return false;
  pollfd entry{child_->stdout_pipe.get(), POLLIN, 0};
  if (poll(&entry, 1, static_cast<int>(left.count())) <= 0) return false;
  char buffer[65536];
  ssize_t got = read(child_->stdout_pipe.get(), buffer, sizeof buffer);
  if (got <= 0) return false;
  pending_.append(buffer, static_cast<std::size_t>(got));
  // A read may end inside a line: after "E2E {}\nE2E {" the first report is queued and "E2E {"
  // stays in `pending_` for the next read.
  for (auto end = pending_.find('\n'); end != std::string::npos; end = pending_.find('\n')) {
    std::string line = pending_.substr(0, end);
    pending_.erase(0, end + 1);
    // Parsing without exceptions turns bad JSON into a discarded value, which `report` passes over
    // because it is no object. Lines without the prefix are dropped.
    if (line.starts_with("E2E ")) reports_.push_back(Json::parse(line.substr(4), nullptr, false));
  }
  return true;
}

// A report is removed when returned, so asking for the same name again gives the next one. The
// deadline is set once and spans all reads, however many other reports arrive meanwhile.
std::optional<Json> AppProcess::report(const std::string& name, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    for (auto it = reports_.begin(); it != reports_.end(); ++it) {
      if (it->is_object() && it->value("name", "") == name) {
        Json found = std::move(*it);
        reports_.erase(it);
        return found;
      }
    }
    if (!read_more(deadline)) return std::nullopt;
  }
}

// The scenario must hold no newline, because the application reads its input line by line.
void AppProcess::run(const std::string& scenario) {
  std::string line = "run " + scenario + "\n";
  (void)!write(child_->stdin_pipe.get(), line.data(), line.size());
}

// Polls without blocking; an empty result means the child was still running when the time ran out,
// and it is left running.
std::optional<ChildExit> AppProcess::wait_exit(std::chrono::milliseconds timeout) {
  std::optional<ChildExit> exit;
  eventually([&] { return (exit = child_->try_wait()).has_value(); }, timeout);
  return exit;
}

bool AppProcess::running() { return !child_->try_wait().has_value(); }

int run_program(const std::filesystem::path& program, const std::vector<std::string>& args,
                const Environment& environment, std::string* output) {
  SpawnOptions options;
  options.program = program;
  options.args = args;
  options.environment = environment;
  options.stdout_mode = output ? Stdio(StdioPipe{}) : Stdio(StdioNull{});
  options.stderr_mode = StdioInherit{};
  auto child = spawn_child(options);
  if (!child) return -1;
  if (output) {
    char buffer[4096];
    ssize_t got;
    // The pipe is drained before the wait: a child that fills it would block in its write and
    // never exit. Text is appended to what `output` already holds.
    while ((got = read((*child)->stdout_pipe.get(), buffer, sizeof buffer)) > 0) {
      output->append(buffer, static_cast<std::size_t>(got));
    }
  }
  return (*child)->wait().code();
}

std::vector<pid_t> pids_with_token(const std::string& token) {
  const std::string needle = "RUVOVI_E2E_TOKEN=" + token;
  std::vector<pid_t> pids;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const auto name = entry.path().filename().string();
    // Only all-digit names in /proc are processes. The test itself is left out.
    if (name.find_first_not_of("0123456789") != std::string::npos || std::stoi(name) == getpid())
      continue;
    std::ifstream file(entry.path() / "environ", std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    const std::string environ = text.str();
    for (std::size_t at = environ.find(needle); at != std::string::npos;
         at = environ.find(needle, at + 1)) {
      // Entries in `environ` are separated by NUL, and the match must be a whole one: token "12"
      // must not match "RUVOVI_E2E_TOKEN=123", where the next character is "3".
      bool starts = at == 0 || environ[at - 1] == '\0';
      bool ends = at + needle.size() == environ.size() || environ[at + needle.size()] == '\0';
      if (starts && ends) {
        pids.push_back(std::stoi(name));
        break;
      }
    }
  }
  return pids;
}

int processes_with_token(const std::string& token) {
  return static_cast<int>(pids_with_token(token).size());
}

std::size_t resident_kib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    // From "VmRSS:   5120 kB" the text after the colon is parsed; `stoul` skips the blanks and
    // stops at the unit, giving 5120.
    if (line.starts_with("VmRSS:")) return std::stoul(line.substr(6));
  }
  return 0;
}

std::vector<unsigned long> windows_titled(const std::string& title, bool visible_only) {
  std::vector<std::string> args{"search"};
  if (visible_only) args.push_back("--onlyvisible");
  // xdotool reads the name as a regular expression. The anchors demand the full title, but special
  // characters in `title` keep their pattern meaning.
  args.insert(args.end(), {"--name", "^" + title + "$"});
  std::string output;
  run_program(find_tool("xdotool"), args, Environment::process(), &output);
  std::vector<unsigned long> windows;
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty()) windows.push_back(std::stoul(line));
  }
  return windows;
}

std::optional<WindowGeometry> window_geometry(unsigned long window) {
  std::string output;
  run_program(find_tool("xdotool"), {"getwindowgeometry", "--shell", std::to_string(window)},
              Environment::process(), &output);
  std::map<std::string, int> values;
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    const auto equals = line.find('=');
    if (equals != std::string::npos)
      values[line.substr(0, equals)] = std::atoi(line.c_str() + equals + 1);
  }
  if (!values.contains("X") || !values.contains("WIDTH")) return std::nullopt;
  return WindowGeometry{values["X"], values["Y"], values["WIDTH"], values["HEIGHT"]};
}

void request_close(unsigned long window) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return;
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  // With an empty event mask the server delivers the event to the client that created the window,
  // whatever events it selected.
  XSendEvent(display, window, False, NoEventMask, &event);
  XFlush(display);
  XCloseDisplay(display);
}

// A tool that cannot start yields -1 and so counts as a failure too.
bool save_screenshot(const std::filesystem::path& file) {
  return run_program(find_tool("import"), {"-window", "root", file.string()},
                     Environment::process()) == 0;
}

}  // namespace ruvovi::testing
