#include "platform/marked_processes.hpp"

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "platform/adopted_children.hpp"
#include "platform/process_stat.hpp"

namespace ruvovi {

std::vector<pid_t> marked_processes(std::string_view mark, pid_t spared) {
  std::vector<pid_t> found;
  for (const auto& [pid, stat] : live_processes()) {
    if (pid != spared && environment_has(pid, mark)) found.push_back(pid);
  }
  return found;
}

void end_marked_processes(std::string_view mark, pid_t spared) {
  for (auto found = marked_processes(mark, spared); !found.empty();
       found = marked_processes(mark, spared)) {
    for (pid_t pid : found) {
      ::kill(pid, SIGKILL);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));  // lets the killed ones exit
  }
  reap_adopted_children();  // those already gone; the background reaper takes the rest
}

}  // namespace ruvovi
