#include "calls/rtc/ice_server_uris.hpp"

#include <algorithm>
#include <optional>
#include <string_view>

namespace ruvovi::rtc {
namespace {

// Credentials go inside the URI's user-info part, so every reserved byte is escaped.
std::string escape_user_info(std::string_view text) {
  constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '.' || c == '_' || c == '~';
    if (plain) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// "host", "host:port", "[v6]" or "[v6]:port", with any "?query" left out.
std::optional<StunServer> stun_server_of(std::string_view rest, std::string_view default_port) {
  rest = rest.substr(0, rest.find('?'));
  StunServer server;
  std::string_view port;
  if (rest.starts_with('[')) {
    const std::size_t close = rest.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    server.host = rest.substr(1, close - 1);
    const std::string_view after = rest.substr(close + 1);
    if (!after.empty() && !after.starts_with(':')) return std::nullopt;
    if (!after.empty()) port = after.substr(1);
  } else {
    const std::size_t colon = rest.rfind(':');
    server.host = rest.substr(0, colon);
    if (colon != std::string_view::npos) port = rest.substr(colon + 1);
  }
  if (server.host.empty()) return std::nullopt;
  if (port.empty()) port = default_port;
  if (port.size() > 5 ||
      !std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  server.port = port;
  return server;
}

}  // namespace

IceServerUris ice_server_uris(const std::vector<IceServer>& servers) {
  IceServerUris uris;
  for (const IceServer& server : servers) {
    for (std::string_view url : server.urls) {
      const std::size_t colon = url.find(':');
      if (colon == std::string_view::npos) continue;
      const std::string_view scheme = url.substr(0, colon);
      std::string_view rest = url.substr(colon + 1);
      if (rest.starts_with("//")) rest.remove_prefix(2);
      if (rest.empty()) continue;
      if (scheme == "stun" || scheme == "stuns") {
        auto stun = stun_server_of(rest, scheme == "stun" ? "3478" : "5349");
        if (stun) uris.stun.push_back(std::move(*stun));
      } else if (scheme == "turn" || scheme == "turns") {
        uris.turn.push_back(std::string(scheme) + "://" + escape_user_info(server.username) + ":" +
                            escape_user_info(server.password) + "@" + std::string(rest));
      }
    }
  }
  return uris;
}

std::string stun_server_uri(const StunServer& server) {
  const bool v6 = server.host.find(':') != std::string::npos;
  return "stun://" + (v6 ? "[" + server.host + "]" : server.host) + ":" + server.port;
}

}  // namespace ruvovi::rtc
