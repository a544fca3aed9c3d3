#include "shell/app_origin.hpp"

#include "core/text.hpp"

namespace ruvovi {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string app_url(std::string_view path_or_url) {
  if (path_or_url.find("://") != std::string_view::npos) return std::string(path_or_url);
  std::string url(kAppOrigin);
  if (!path_or_url.starts_with('/')) url += '/';
  url += path_or_url;
  return url;
}

bool is_app_origin_url(std::string_view url) {
  if (!url.starts_with(kAppOrigin)) return false;
  auto rest = url.substr(kAppOrigin.size());
  return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

std::optional<std::string> ipc_command_of(std::string_view path) {
  if (!path.starts_with(kIpcPrefix)) return std::nullopt;
  return command_name_of(path.substr(kIpcPrefix.size()));
}

std::optional<std::string> command_name_of(std::string_view encoded) {
  std::string name;
  name.reserve(encoded.size());
  for (std::size_t i = 0; i < encoded.size(); ++i) {
    if (encoded[i] != '%') {
      name += encoded[i];
      continue;
    }
    int high = i + 1 < encoded.size() ? hex_value(encoded[i + 1]) : -1;
    int low = i + 2 < encoded.size() ? hex_value(encoded[i + 2]) : -1;
    if (high < 0 || low < 0) return std::nullopt;
    name += static_cast<char>(high * 16 + low);
    i += 2;
  }
  if (!is_valid_utf8(name)) return std::nullopt;
  return name;
}

}  // namespace ruvovi
