#include "desktop/download/write_all.hpp"

#include <unistd.h>

#include <cerrno>

#include "platform/os_error.hpp"

namespace ruvovi::download {

Result<void> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return fail(os_error_text(errno));
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

}  // namespace ruvovi::download
