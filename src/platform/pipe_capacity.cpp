/*
 * Sets a pipe's capacity with Linux's F_SETPIPE_SZ, ignoring the result.
 */
#include "platform/pipe_capacity.hpp"

#include <fcntl.h>

namespace ruvovi {

void widen_pipe(int fd, std::size_t bytes) {
  (void)::fcntl(fd, F_SETPIPE_SZ, static_cast<int>(bytes));
}

}  // namespace ruvovi
