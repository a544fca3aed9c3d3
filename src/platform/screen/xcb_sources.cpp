#include "platform/screen/xcb_sources.hpp"

#include <xcb/randr.h>

#include <cstring>

#include "core/text.hpp"

namespace ruvovi::xcb {
namespace {

constexpr std::uint32_t kPropertyWords = 1u << 20;

Answer<xcb_get_property_reply_t> await_property(const Connection& connection,
                                                xcb_get_property_cookie_t cookie) {
  return await_reply(connection.get(), cookie, xcb_get_property_reply);
}

xcb_get_property_cookie_t request_property(const Connection& connection, xcb_window_t window,
                                           xcb_atom_t name, xcb_atom_t type) {
  return xcb_get_property(connection.get(), 0, window, name, type, 0, kPropertyWords);
}

std::string_view property_bytes(const xcb_get_property_reply_t& reply) {
  const int length = xcb_get_property_value_length(&reply);
  return {static_cast<const char*>(xcb_get_property_value(&reply)), std::size_t(length)};
}

std::string latin1_to_utf8(std::string_view bytes) {
  std::string text;
  for (unsigned char c : bytes) {
    if (c < 0x80) {
      text += char(c);
    } else {
      text += char(0xC0 | (c >> 6));
      text += char(0x80 | (c & 0x3F));
    }
  }
  return text;
}

struct TitleCookies {
  xcb_get_property_cookie_t net_wm_name;
  xcb_get_property_cookie_t wm_name;
};

// Sends both title requests of every window before reading any reply.
std::vector<std::string> titles_of(const Connection& connection,
                                   const std::vector<xcb_window_t>& windows) {
  const xcb_atom_t net_wm_name = connection.atom("_NET_WM_NAME");
  const xcb_atom_t utf8_string = connection.atom("UTF8_STRING");
  std::vector<TitleCookies> cookies;
  cookies.reserve(windows.size());
  for (xcb_window_t window : windows) {
    cookies.push_back({request_property(connection, window, net_wm_name, utf8_string),
                       request_property(connection, window, XCB_ATOM_WM_NAME, XCB_ATOM_ANY)});
  }
  std::vector<std::string> titles;
  for (const TitleCookies& each : cookies) {
    auto wide = await_property(connection, each.net_wm_name);
    auto plain = await_property(connection, each.wm_name);
    if (wide && wide.reply->type == utf8_string && wide.reply->value_len > 0) {
      titles.push_back(to_valid_utf8(property_bytes(*wide.reply)));
    } else if (plain && plain.reply->type == XCB_ATOM_STRING) {
      titles.push_back(latin1_to_utf8(property_bytes(*plain.reply)));
    } else if (plain && plain.reply->type != XCB_ATOM_NONE) {
      titles.push_back(to_valid_utf8(property_bytes(*plain.reply)));
    } else {
      titles.emplace_back();
    }
  }
  return titles;
}

std::optional<std::vector<xcb_window_t>> client_list(const Connection& connection) {
  auto list = await_property(
      connection, request_property(connection, connection.root(),
                                   connection.atom("_NET_CLIENT_LIST"), XCB_ATOM_WINDOW));
  if (!list || list.reply->type != XCB_ATOM_WINDOW || list.reply->format != 32) return std::nullopt;
  const auto* ids = static_cast<const xcb_window_t*>(xcb_get_property_value(list.reply.get()));
  return std::vector<xcb_window_t>(ids, ids + list.reply->value_len);
}

std::vector<xcb_window_t> mapped_children(const Connection& connection) {
  auto tree = await_reply(connection.get(), xcb_query_tree(connection.get(), connection.root()),
                          xcb_query_tree_reply);
  if (!tree) return {};
  const xcb_window_t* children = xcb_query_tree_children(tree.reply.get());
  const int count = xcb_query_tree_children_length(tree.reply.get());
  std::vector<xcb_get_window_attributes_cookie_t> cookies;
  for (int i = 0; i < count; ++i)
    cookies.push_back(xcb_get_window_attributes(connection.get(), children[i]));
  std::vector<xcb_window_t> mapped;
  for (int i = 0; i < count; ++i) {
    auto attributes = await_reply(connection.get(), cookies[i], xcb_get_window_attributes_reply);
    if (attributes && attributes.reply->map_state != XCB_MAP_STATE_UNMAPPED)
      mapped.push_back(children[i]);
  }
  return mapped;
}

bool randr_monitors_offered(const Connection& connection) {
  const xcb_query_extension_reply_t* randr =
      xcb_get_extension_data(connection.get(), &xcb_randr_id);
  if (!randr || !randr->present) return false;
  auto version = await_reply(connection.get(), xcb_randr_query_version(connection.get(), 1, 5),
                             xcb_randr_query_version_reply);
  return version && (version.reply->major_version > 1 || version.reply->minor_version >= 5);
}

}  // namespace

MonitorList::MonitorList(const Connection& connection)
    : connection_(connection), randr_monitors_(randr_monitors_offered(connection)) {}

std::vector<ScreenArea> MonitorList::areas() const {
  std::vector<ScreenArea> areas;
  if (randr_monitors_) {
    auto monitors = await_reply(connection_.get(),
                                xcb_randr_get_monitors(connection_.get(), connection_.root(), 1),
                                xcb_randr_get_monitors_reply);
    if (monitors) {
      for (auto it = xcb_randr_get_monitors_monitors_iterator(monitors.reply.get()); it.rem > 0;
           xcb_randr_monitor_info_next(&it)) {
        areas.push_back({it.data->name, it.data->x, it.data->y, it.data->width, it.data->height});
      }
    }
  }
  if (areas.empty()) {
    auto root =
        await_reply(connection_.get(), xcb_get_geometry(connection_.get(), connection_.root()),
                    xcb_get_geometry_reply);
    if (root) areas.push_back({0, 0, 0, root.reply->width, root.reply->height});
  }
  return areas;
}

std::vector<DesktopSource> list_windows(const Connection& connection) {
  const std::optional<std::vector<xcb_window_t>> clients = client_list(connection);
  const std::vector<xcb_window_t> windows = clients ? *clients : mapped_children(connection);
  std::vector<std::string> titles = titles_of(connection, windows);
  std::vector<DesktopSource> sources;
  for (std::size_t i = 0; i < windows.size(); ++i) {
    if (!clients && titles[i].empty()) continue;
    sources.push_back({windows[i], std::move(titles[i])});
  }
  return sources;
}

}  // namespace ruvovi::xcb
