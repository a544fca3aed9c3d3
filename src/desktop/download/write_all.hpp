#pragma once
#include <string_view>

#include "core/result.hpp"

namespace ruvovi::download {

// Writes every byte to `fd`, going on after interruptions; fails with the system's text.
Result<void> write_all(int fd, std::string_view bytes);

}  // namespace ruvovi::download
