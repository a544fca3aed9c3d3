#pragma once
#include <string>

namespace ruvovi {

// The operating system's text for an errno value, as error texts carry it:
// "No such file or directory (os error 2)".
std::string os_error_text(int error_number);

}  // namespace ruvovi
