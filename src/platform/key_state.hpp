#pragma once
// The left mouse button and the Escape key at this moment, read from the X server.
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace ruvovi {

struct PointerKeyState {
  bool left_button = false;
  bool escape = false;
};

class KeyStateReader {
 public:
  // `display` names the X display (the DISPLAY value); nothing means none.
  explicit KeyStateReader(std::optional<std::string> display);
  ~KeyStateReader();
  KeyStateReader(const KeyStateReader&) = delete;
  KeyStateReader& operator=(const KeyStateReader&) = delete;

  // Both false where there is no X display.
  PointerKeyState read();

 private:
  struct Connection;
  std::mutex mutex_;
  std::optional<std::string> display_name_;
  bool tried_ = false;  // the display is opened once, on first use
  std::unique_ptr<Connection> connection_;
};

}  // namespace ruvovi
