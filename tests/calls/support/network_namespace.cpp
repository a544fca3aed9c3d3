#include "support/network_namespace.hpp"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/child_process.hpp"

namespace ruvovi::testing {
namespace {

// Re-runs this very program through the runner, with the same arguments.
std::vector<std::string> read_arguments() {
  std::vector<std::string> args;
  FILE* file = std::fopen("/proc/self/cmdline", "rb");
  if (!file) return args;
  std::string current;
  for (int c; (c = std::fgetc(file)) != EOF;) {
    if (c == '\0') {
      args.push_back(std::move(current));
      current.clear();
    } else {
      current += static_cast<char>(c);
    }
  }
  std::fclose(file);
  return args;
}

const bool moved = [] {
  if (in_test_network_namespace()) return true;
  std::vector<std::string> args = read_arguments();
  char self[4096];
  const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (length <= 0 || args.empty()) return false;
  args[0] = std::string(self, static_cast<std::size_t>(length));
  std::vector<char*> argv;
  std::string runner = RUVOVI_NETNS_RUNNER;
  argv.push_back(runner.data());
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  ::execv(runner.c_str(), argv.data());
  std::fprintf(stderr, "could not start %s: %s\n", runner.c_str(), std::strerror(errno));
  std::_Exit(1);
}();

}  // namespace

bool in_test_network_namespace() {
  const char* flag = std::getenv("RUVOVI_IN_NETNS");
  return flag && std::strcmp(flag, "1") == 0;
}

Result<void> leave_only_loopback_up() {
  const auto path = Environment::process().get("PATH").value_or("/usr/bin:/bin");
  const auto ip = find_program("ip", path + ":/usr/sbin:/sbin");
  if (!ip) return fail("ip is not installed");
  for (const char* link : {"rvcall0", "rvcall1"}) {
    SpawnOptions options;
    options.program = *ip;
    options.args = {"link", "set", link, "down"};
    options.environment = Environment::process();
    RUVOVI_TRY(child, spawn_child(options));
    if (!child->wait().success()) return fail(std::string("ip could not take ") + link + " down");
  }
  return {};
}

}  // namespace ruvovi::testing
