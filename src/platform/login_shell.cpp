#include "platform/login_shell.hpp"

#include <pwd.h>
#include <unistd.h>

#include <vector>

namespace ruvovi {

std::filesystem::path login_shell() {
  passwd entry{};
  passwd* found = nullptr;
  std::vector<char> buffer(16 * 1024);
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
      found->pw_shell && *found->pw_shell) {
    return found->pw_shell;
  }
  return "/bin/sh";
}

}  // namespace ruvovi
