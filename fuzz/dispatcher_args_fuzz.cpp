// A page's invoke of any name, window and arguments through the application's whole
// command table: every request settles, whatever its row makes of the arguments.
// The input is "<command>\n<window label>\n<arguments>"; arguments beginning with a
// NUL byte are a raw-bytes payload, any others are read as the page's JSON.
//
// The rows run for real, so the target first makes a place where they can do no
// harm: a network namespace of its own (nothing outside is reachable), a fresh
// home and runtime folder, no program on PATH, no display and no D-Bus. No managed
// state is registered, so no engine, terminal or call is ever started.
#include <sched.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <string_view>

#include "app/command_table.hpp"
#include "core/dispatcher.hpp"
#include "core/outside_json.hpp"
#include "support/fake_shell.hpp"

using namespace ruvovi;

namespace {

std::filesystem::path sandbox_folder;

void enter_sandbox() {
  if (unshare(CLONE_NEWNET) != 0 && unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) {
    std::perror("dispatcher_args_fuzz: cannot make a network namespace");
    std::abort();
  }
  std::string pattern =
      (std::filesystem::temp_directory_path() / "dispatcher-fuzz-XXXXXX").string();
  if (!mkdtemp(pattern.data())) std::abort();
  sandbox_folder = pattern;
  const std::filesystem::path empty_bin = sandbox_folder / "bin";
  std::filesystem::create_directories(empty_bin);
  for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME",
                           "XDG_STATE_HOME", "XDG_RUNTIME_DIR", "TMPDIR"}) {
    setenv(name, sandbox_folder.c_str(), 1);
  }
  setenv("PATH", empty_bin.c_str(), 1);
  setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + (sandbox_folder / "no-bus").string()).c_str(),
         1);
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "SHELL",
                           "http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY"}) {
    unsetenv(name);
  }
}

Payload payload_of(std::string_view text) {
  if (!text.empty() && text.front() == '\0') {
    text.remove_prefix(1);
    return Bytes(text.begin(), text.end());
  }
  auto parsed = parse_outside_json(text);
  return parsed ? std::move(*parsed) : Json::object();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  enter_sandbox();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Runtime runtime{2, 16};
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto first = input.find('\n');
  if (first == std::string_view::npos) return 0;
  const auto second = input.find('\n', first + 1);
  if (second == std::string_view::npos) return 0;

  testing::FakeShell shell;
  shell.data_dir = sandbox_folder;
  shell.resources = sandbox_folder;
  States states;
  App app{shell, runtime, states};
  Dispatcher dispatcher(app, build_command_table());

  auto settled = std::make_shared<std::promise<void>>();
  auto done = settled->get_future();
  Request request{std::string(input.substr(0, first)), payload_of(input.substr(second + 1)),
                  std::string(input.substr(first + 1, second - first - 1)),
                  Responder([settled](Result<Answer>) { settled->set_value(); })};
  if (!dispatcher.dispatch(request)) return 0;  // no such command: the shell rejects it
  done.wait();  // a request that never settles is a hang the fuzzer reports
  return 0;
}
