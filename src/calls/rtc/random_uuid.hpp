#pragma once
#include <string>

namespace ruvovi::rtc {

// A version-4 UUID in lower-case hexadecimal, 36 characters.
std::string random_uuid();

}  // namespace ruvovi::rtc
