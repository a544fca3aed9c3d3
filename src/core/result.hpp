#pragma once
// Errors travel as values: a Result holds either the value or the one plain text
// a command would reject with.
#include <expected>
#include <string>
#include <type_traits>
#include <utility>

namespace ruvovi {

template <class T>
using Result = std::expected<T, std::string>;

// Shorthand for the error side: `return fail("text");`
inline std::unexpected<std::string> fail(std::string text) {
  return std::unexpected<std::string>(std::move(text));
}

// The value mapped through `f`, or the same error (GCC 12's expected has no transform).
template <class T, class F>
auto map_value(Result<T> result, F f) -> Result<std::invoke_result_t<F, T>> {
  if (!result) return fail(std::move(result).error());
  return f(std::move(*result));
}

}  // namespace ruvovi

// Binds `name` to the value of a Result expression, or returns its error.
#define RUVOVI_TRY(name, expr)                                                   \
  auto name##_result_ = (expr);                                                  \
  if (!name##_result_) return ::ruvovi::fail(std::move(name##_result_).error()); \
  auto name = std::move(*name##_result_)

// The same inside a coroutine.
#define RUVOVI_CO_TRY(name, expr)                                                   \
  auto name##_result_ = (expr);                                                     \
  if (!name##_result_) co_return ::ruvovi::fail(std::move(name##_result_).error()); \
  auto name = std::move(*name##_result_)
