#pragma once
#include <string>
#include <string_view>

namespace ruvovi {

// Appends valid UTF-8 `text` as a JSON string, byte for byte as the JSON writer
// writes it (quote, backslash and control characters escaped, the rest as it is),
// without decoding every character as the writer does.
void append_json_string(std::string& out, std::string_view text);

// How the JSON writer writes `byte` inside a string: empty when as itself.
std::string_view json_escape(unsigned char byte);

}  // namespace ruvovi
