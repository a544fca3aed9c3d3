#pragma once
// An ioctl on a V4L2 node, repeated when a signal interrupts it.
#include <sys/ioctl.h>

#include <cerrno>

namespace ruvovi {

inline int v4l2_ioctl(int fd, unsigned long request, void* argument) {
  int result;
  do result = ::ioctl(fd, request, argument);
  while (result < 0 && errno == EINTR);
  return result;
}

}  // namespace ruvovi
