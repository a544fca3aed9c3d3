#include "platform/open_with.hpp"

#include <cerrno>

#include "platform/child_process.hpp"
#include "platform/os_error.hpp"

namespace ruvovi {

Result<void> open_with_desktop(const std::string& target, const Environment& environment) {
  auto program = find_program("xdg-open", environment.get("PATH").value_or(""));
  if (!program) return fail(os_error_text(ENOENT));
  return start_detached(*program, {target}, environment);
}

}  // namespace ruvovi
