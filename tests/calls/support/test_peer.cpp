/*
 * Runs a Node script as a child process and trades JSON lines with it. Commands go out on the
 * calling thread through the child's stdin, while a reader thread parses its stdout into a queue
 * of events. The wait functions take events out of that queue, sleeping on a condition variable
 * that the reader signals. One mutex guards the queue and the two flags that tell an expected end
 * of output from an unexpected one.
 */
#include "support/test_peer.hpp"

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "support/network_namespace.hpp"

namespace ruvovi::testing {

const char* const kWrtcPeerScript = RUVOVI_TEST_PEER_SCRIPT;
const char* const kChromiumPeerScript = RUVOVI_CHROMIUM_PEER_SCRIPT;

TestPeer::TestPeer(const char* script) {
  if (!in_test_network_namespace())
    throw std::runtime_error("not inside the test's network namespace");
  // The project's own Node when the set-up installed one, else the machine's.
  const auto path = Environment::process().get("PATH").value_or("/usr/bin:/bin");
  const std::filesystem::path bundled = RUVOVI_BUNDLED_NODE;
  const auto node =
      ::access(bundled.c_str(), X_OK) == 0 ? std::optional(bundled) : find_program("node", path);
  if (!node) throw std::runtime_error("node is not on PATH");
  SpawnOptions options;
  options.program = *node;
  options.args = {script};
  options.environment = Environment::process();
  options.stdin_mode = StdioPipe{};
  options.stdout_mode = StdioPipe{};
  options.stderr_mode = StdioInherit{};
  auto child = spawn_child(options);
  if (!child) throw std::runtime_error(child.error());
  child_ = std::move(*child);
  // Started after child_ is set, because the thread reads the child's pipe, and before the wait
  // below, because the "ready" event reaches the queue through this thread.
  reader_ = std::thread([this] { read_lines(); });
  // A browser takes a while to start on a loaded machine.
  if (!wait_event("ready", std::chrono::seconds(60)))
    throw std::runtime_error("the test peer did not start");
}

TestPeer::~TestPeer() {
  {
    // Set before stdin closes, so that the reader, on seeing the output end, knows the test caused
    // it and prints no message.
    std::lock_guard lock(mutex_);
    closing_ = true;
  }
  // The peer sees the end of its input. The join then lasts until its stdout ends, which is what
  // takes read_lines() out of its loop.
  child_->stdin_pipe.reset();
  if (reader_.joinable()) reader_.join();
  child_->kill();
  child_->wait();
}

void TestPeer::send(const Json& command) {
  const std::string line = command.dump() + "\n";
  std::size_t written = 0;
  // A pipe may accept part of a line, so the loop goes on from the first unwritten byte. A failed
  // write drops the rest of the command without telling the caller.
  while (written < line.size()) {
    const ssize_t n =
        ::write(child_->stdin_pipe.get(), line.data() + written, line.size() - written);
    if (n <= 0) return;
    written += static_cast<std::size_t>(n);
  }
}

std::optional<Json> TestPeer::wait_for(const std::function<bool(const Json&)>& match,
                                       std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  // Fixed once, so wake-ups for events that don't match can't stretch the limit.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (true) {
    // The oldest match is taken and the others keep their order: with ready, offer, ice queued,
    // taking ice leaves ready, offer. `match` runs with mutex_ held, so it must not wait on this
    // peer itself.
    for (auto it = events_.begin(); it != events_.end(); ++it) {
      if (match(*it)) {
        Json found = std::move(*it);
        events_.erase(it);
        return found;
      }
    }
    // Looked at after the queue, so events that came before the end can still be taken.
    if (ended_) return std::nullopt;
    if (changed_.wait_until(lock, deadline) == std::cv_status::timeout) return std::nullopt;
  }
}

std::optional<Json> TestPeer::wait_event(const std::string& event,
                                         std::chrono::milliseconds limit) {
  // An object without an "event" key counts as having an empty name.
  return wait_for([&](const Json& e) { return e.value("event", "") == event; }, limit);
}

void TestPeer::signal(int number) { ::kill(child_->pid(), number); }

pid_t TestPeer::pid() const { return child_->pid(); }

void TestPeer::read_lines() {
  std::string buffer;
  char chunk[4096];
  while (true) {
    const ssize_t n = ::read(child_->stdout_pipe.get(), chunk, sizeof chunk);
    if (n <= 0) break;
    buffer.append(chunk, static_cast<std::size_t>(n));
    std::size_t feed;
    // One read can bring several lines or a piece of one. What follows the last newline stays in
    // the buffer until a later read completes it.
    while ((feed = buffer.find('\n')) != std::string::npos) {
      // With exceptions off, a line that is not JSON gives a discarded value and is skipped, so
      // stray prints by the script do no harm.
      Json event = Json::parse(buffer.substr(0, feed), nullptr, false);
      buffer.erase(0, feed + 1);
      if (event.is_discarded()) continue;
      // Held for one push at a time and not during read(), which can block for long while a waiter
      // needs the mutex.
      std::lock_guard lock(mutex_);
      events_.push_back(std::move(event));
      changed_.notify_all();
    }
  }
  std::lock_guard lock(mutex_);
  ended_ = true;
  changed_.notify_all();
  if (!closing_) std::fprintf(stderr, "test peer %d: its output ended during the test\n", pid());
}

}  // namespace ruvovi::testing
