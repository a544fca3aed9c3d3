#include "desktop/update/update_started.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/os_error.hpp"

namespace ruvovi::update {

void report_update_started(const Environment& environment) {
  const auto file = environment.get(std::string(kStartedFileVariable));
  if (!file || file->empty()) return;
  const int fd = open(file->c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    std::fprintf(stderr, "cannot report the start to the update: %s\n",
                 os_error_text(errno).c_str());
    return;
  }
  close(fd);
}

}  // namespace ruvovi::update
