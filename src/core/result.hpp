#pragma once
// Errors travel as values: a Result holds either the value or the one plain text
// a command would reject with.
#include <expected>
#include <string>
#include <utility>

namespace ruvovi {

template <class T>
using Result = std::expected<T, std::string>;

// Shorthand for the error side: `return fail("text");`
inline std::unexpected<std::string> fail(std::string text) {
  return std::unexpected<std::string>(std::move(text));
}

}  // namespace ruvovi
