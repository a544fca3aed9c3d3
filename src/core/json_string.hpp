#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace ruvovi {

// Appends valid UTF-8 `text` as a JSON string, byte for byte as the JSON writer
// writes it (quote, backslash and control characters escaped, the rest as it is),
// without decoding every character as the writer does.
void append_json_string(std::string& out, std::string_view text);

// Appends JSON text with every character beyond ASCII written as its \u escape (two
// of them beyond U+FFFF): the same value to any JSON reader, and for a web page, a
// text of ASCII alone is several times cheaper to take in. False, and `out` as it
// was, when `json` is not valid UTF-8.
bool append_ascii_json(std::string& out, std::string_view json);

// Where the last members of `object`, compact JSON text of an object, whose values
// are strings, numbers, true, false or null begin: at the comma before the first of
// them. The first member is never one of them, nor is one named "__proto__" (which a
// page cannot set again as a plain member) or with an escape in its name, nor any
// before those. npos when there are none, or when `object` is not compact JSON text
// of an object.
std::size_t scalar_tail_start(std::string_view object);

// How the JSON writer writes `byte` inside a string: empty when as itself.
std::string_view json_escape(unsigned char byte);

}  // namespace ruvovi
