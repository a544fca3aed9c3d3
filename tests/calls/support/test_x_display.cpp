/*
 * Starts an Xvfb server and drives it as an ordinary X client over xcb. The server picks its own
 * display number, which is read from its output and becomes the string a client connects with. A
 * server that can't start leaves that string empty instead of throwing. xcb only queues requests,
 * so the client's window and pointer methods end with a round trip that makes the server's state
 * match before they return.
 */
#include "support/test_x_display.hpp"

#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace ruvovi::testing {
namespace {

// Asks the server for the number behind a name. The 0 means the atom is created when it does not
// exist yet; without a reply the result is XCB_ATOM_NONE.
xcb_atom_t atom(xcb_connection_t* connection, const std::string& name) {
  auto* reply = xcb_intern_atom_reply(
      connection, xcb_intern_atom(connection, 0, std::uint16_t(name.size()), name.c_str()),
      nullptr);
  const xcb_atom_t value = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
  std::free(reply);
  return value;
}

}  // namespace

TestXServer::TestXServer(int width, int height, std::vector<std::string> extra) {
  const auto& environment = Environment::process();
  // /usr/bin is searched last, which finds Xvfb even when PATH is unset or leaves that directory
  // out.
  auto program = find_program("Xvfb", environment.get("PATH").value_or("") + ":/usr/bin");
  if (!program) return;
  // "-displayfd 1" lets Xvfb choose a free display and report it on descriptor 1, the stdout piped
  // below, so servers running side by side don't fight over a number.
  std::vector<std::string> args = {"-displayfd",
                                   "1",
                                   "-screen",
                                   "0",
                                   std::to_string(width) + "x" + std::to_string(height) + "x24",
                                   "-nolisten",
                                   "tcp"};
  args.insert(args.end(), extra.begin(), extra.end());
  // Xvfb writes its display number to standard output once it accepts clients.
  auto started = spawn_child({.program = *program,
                              .args = std::move(args),
                              .environment = environment,
                              .stdout_mode = StdioPipe{},
                              .group = ProcessGroup::OwnGroup});
  if (!started) return;
  server_ = std::move(*started);
  std::string number;
  // Read byte by byte up to the newline: "42\n" gives ":42". If the server exits first, read()
  // returns 0 and the loop ends too.
  char c = 0;
  while (::read(server_->stdout_pipe.get(), &c, 1) == 1 && c != '\n') number += c;
  if (!number.empty()) display_ = ":" + number;
}

TestXServer::~TestXServer() { kill(); }

// Can be called again, as the destructor does after a test's own call: the reset makes the second
// call return at once. display_ keeps its text, so it still names the dead display.
void TestXServer::kill() {
  if (!server_) return;
  server_->kill();
  server_->wait();
  server_.reset();
}

// screen_ points into setup data that belongs to the connection, so it is valid only until the
// disconnect.
TestXClient::TestXClient(const std::string& display)
    : connection_(xcb_connect(display.c_str(), nullptr)),
      screen_(xcb_setup_roots_iterator(xcb_get_setup(connection_)).data) {}

TestXClient::~TestXClient() { xcb_disconnect(connection_); }

// The server handles a client's requests in order, so a reply to this one means the earlier ones
// are done. The focus itself is of no interest and is freed unread.
void TestXClient::sync() {
  std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
}

xcb_window_t TestXClient::create_window(const WindowSpec& spec) {
  const xcb_window_t window = xcb_generate_id(connection_);
  // Packed as 0xRRGGBB for the 24-bit screen: 255, 128, 0 becomes 0xFF8000.
  const std::uint32_t pixel =
      std::uint32_t(spec.colour.r) << 16 | std::uint32_t(spec.colour.g) << 8 | spec.colour.b;
  const std::uint32_t values[] = {pixel};
  // As the background pixel, the colour is painted by the server itself, so the client has no
  // drawing or expose events to handle.
  xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window, screen_->root, std::int16_t(spec.x),
                    std::int16_t(spec.y), std::uint16_t(spec.width), std::uint16_t(spec.height), 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, screen_->root_visual, XCB_CW_BACK_PIXEL, values);
  // The 8 says the property is made of bytes, so the length is the byte count of the UTF-8 text,
  // not its number of characters.
  if (!spec.net_wm_name.empty())
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window,
                        atom(connection_, "_NET_WM_NAME"), atom(connection_, "UTF8_STRING"), 8,
                        std::uint32_t(spec.net_wm_name.size()), spec.net_wm_name.data());
  if (!spec.wm_name.empty())
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME,
                        XCB_ATOM_STRING, 8, std::uint32_t(spec.wm_name.size()),
                        spec.wm_name.data());
  // Mapped last, so the names are already there when the window appears.
  if (spec.mapped) xcb_map_window(connection_, window);
  sync();
  return window;
}

void TestXClient::destroy(xcb_window_t window) {
  xcb_destroy_window(connection_, window);
  sync();
}

void TestXClient::map(xcb_window_t window) {
  xcb_map_window(connection_, window);
  sync();
}

void TestXClient::unmap(xcb_window_t window) {
  xcb_unmap_window(connection_, window);
  sync();
}

void TestXClient::move(xcb_window_t window, int x, int y) {
  // xcb takes the values in the order of the mask bits, x before y, whatever order the mask is
  // written in.
  const std::uint32_t values[] = {std::uint32_t(x), std::uint32_t(y)};
  xcb_configure_window(connection_, window, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, values);
  sync();
}

void TestXClient::set_client_list(const std::vector<xcb_window_t>& windows) {
  // Format 32 matches the size of a window id, and the length counts ids, not bytes. An empty list
  // leaves the property present with no entries.
  xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, screen_->root,
                      atom(connection_, "_NET_CLIENT_LIST"), XCB_ATOM_WINDOW, 32,
                      std::uint32_t(windows.size()), windows.data());
  sync();
}

void TestXClient::move_pointer(int x, int y) {
  // With no source window the move is unconditional, and with the root as destination x and y are
  // screen coordinates.
  xcb_warp_pointer(connection_, XCB_NONE, screen_->root, 0, 0, 0, 0, std::int16_t(x),
                   std::int16_t(y));
  sync();
}

}  // namespace ruvovi::testing
