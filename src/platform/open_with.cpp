#include "platform/open_with.hpp"

#include <cerrno>

#include "platform/child_process.hpp"
#include "platform/os_error.hpp"

namespace ruvovi {

Result<void> open_with_desktop(const std::string& target, const Environment& environment) {
  auto program = find_program("xdg-open", environment.get("PATH").value_or(""));
  if (!program) return fail(os_error_text(ENOENT));
  SpawnOptions options{
      .program = *program,
      .args = {target},
      .environment = environment,
      .group = ProcessGroup::Detached,  // what it opens lives on after it
  };
  RUVOVI_TRY(child, spawn_child(options));
  return {};  // dropping the child hands it to the background reaper
}

}  // namespace ruvovi
