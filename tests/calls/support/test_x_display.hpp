#pragma once
// An X server of the test's own (Xvfb) and a client that puts windows of solid colours on it,
// names them, plays the window manager's client list and moves the pointer.
#include <xcb/xcb.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/child_process.hpp"
#include "support/jpeg_image.hpp"

namespace ruvovi::testing {

class TestXServer {
 public:
  // `extra` goes to Xvfb as it stands (e.g. "-extension", "MIT-SHM" to leave one out).
  TestXServer(int width, int height, std::vector<std::string> extra = {});
  ~TestXServer();
  const std::string& display() const { return display_; }  // empty when it did not start
  // Kills the server, as a crash would.
  void kill();

 private:
  std::unique_ptr<ChildProcess> server_;
  std::string display_;
};

struct WindowSpec {
  int x = 0, y = 0, width = 0, height = 0;
  Rgb colour;
  std::string net_wm_name;  // UTF-8; empty: not set
  std::string wm_name;      // Latin-1 bytes; empty: not set
  bool mapped = true;
};

class TestXClient {
 public:
  explicit TestXClient(const std::string& display);
  ~TestXClient();
  TestXClient(const TestXClient&) = delete;
  TestXClient& operator=(const TestXClient&) = delete;

  // Each call returns once the server has done it.
  xcb_window_t create_window(const WindowSpec& spec);
  void destroy(xcb_window_t window);
  void map(xcb_window_t window);
  void unmap(xcb_window_t window);
  void move(xcb_window_t window, int x, int y);
  void set_client_list(const std::vector<xcb_window_t>& windows);
  void move_pointer(int x, int y);

 private:
  void sync();
  xcb_connection_t* connection_;
  xcb_screen_t* screen_;
};

}  // namespace ruvovi::testing
