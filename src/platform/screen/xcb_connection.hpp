#pragma once
// One XCB connection with its default screen, and replies owned as values.
#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace ruvovi::xcb {

struct FreeDeleter {
  void operator()(void* pointer) const { std::free(pointer); }
};
// XCB hands replies and errors to the caller, to be released with free().
template <class T>
using Owned = std::unique_ptr<T, FreeDeleter>;

// A request's reply, or the X error code (0 when the connection broke).
template <class Reply>
struct Answer {
  Owned<Reply> reply;
  std::uint8_t error = 0;
  explicit operator bool() const { return reply != nullptr; }
};

// Waits for the reply of `cookie` through XCB's reply function for it.
template <class Reply, class Cookie>
Answer<Reply> await_reply(xcb_connection_t* connection, Cookie cookie,
                          Reply* (*reply_function)(xcb_connection_t*, Cookie,
                                                   xcb_generic_error_t**)) {
  xcb_generic_error_t* error = nullptr;
  Answer<Reply> answer{Owned<Reply>(reply_function(connection, cookie, &error))};
  if (error) answer.error = error->error_code;
  std::free(error);
  return answer;
}

class Connection {
 public:
  // `display` as DISPLAY holds it; fails when it is absent, empty or unreachable.
  static Result<Connection> open(const std::optional<std::string>& display);
  Connection(Connection&& other) noexcept;
  Connection& operator=(Connection&&) = delete;
  ~Connection();

  xcb_connection_t* get() const { return connection_; }
  xcb_window_t root() const { return screen_->root; }
  const xcb_screen_t& screen() const { return *screen_; }
  bool broken() const { return xcb_connection_has_error(connection_) != 0; }
  // The atom of `name`, XCB_ATOM_NONE when it cannot be had.
  xcb_atom_t atom(std::string_view name) const;
  // Bits per pixel of images of this depth in Z format; 0 when the server has none.
  int bits_per_pixel(std::uint8_t depth) const;

 private:
  Connection(xcb_connection_t* connection, xcb_screen_t* screen)
      : connection_(connection), screen_(screen) {}
  xcb_connection_t* connection_;
  xcb_screen_t* screen_;
};

}  // namespace ruvovi::xcb
