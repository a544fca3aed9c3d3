#pragma once
// How much a pipe holds before its writer waits.
#include <cstddef>

namespace ruvovi {

// Asks the kernel to let the pipe of `fd` hold `bytes` (rounded up to whole pages);
// where it refuses (a limit of the machine's), the pipe keeps the size it had.
void widen_pipe(int fd, std::size_t bytes);

}  // namespace ruvovi
