#include "calls/rtc/ice_server_uris.hpp"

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
      if (scheme == "stun") {
        if (!uris.stun) uris.stun = "stun://" + std::string(rest);
      } else if (scheme == "turn" || scheme == "turns") {
        uris.turn.push_back(std::string(scheme) + "://" + escape_user_info(server.username) + ":" +
                            escape_user_info(server.password) + "@" + std::string(rest));
      }
    }
  }
  return uris;
}

}  // namespace ruvovi::rtc
