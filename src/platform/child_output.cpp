#include "platform/child_output.hpp"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace ruvovi {

ChildOutput collect_output(ChildProcess& child) {
  std::string out, err;
  struct Stream {
    UniqueFd* fd;
    std::string* text;
  };
  Stream streams[] = {{&child.stdout_pipe, &out}, {&child.stderr_pipe, &err}};
  for (;;) {
    pollfd fds[2];
    Stream* owners[2];
    nfds_t count = 0;
    for (auto& stream : streams) {
      if (!*stream.fd) continue;
      fds[count] = {stream.fd->get(), POLLIN, 0};
      owners[count++] = &stream;
    }
    if (count == 0) break;
    if (poll(fds, count, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (nfds_t i = 0; i < count; ++i) {
      if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buffer[4096];
      ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
      if (got > 0) {
        owners[i]->text->append(buffer, static_cast<std::size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        owners[i]->fd->reset();
      }
    }
  }
  return {child.wait(), std::move(out), std::move(err)};
}

}  // namespace ruvovi
