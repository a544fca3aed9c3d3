#include "app/call_window.hpp"

namespace ruvovi {

std::optional<std::string> call_window_url(std::string_view main_url) {
  auto colon = main_url.find("://");
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  for (char c : main_url.substr(0, colon)) {
    bool scheme_char =
        std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
    if (!scheme_char) return std::nullopt;
  }
  auto authority_start = colon + 3;
  auto authority_end = main_url.find_first_of("/?#", authority_start);
  auto authority = main_url.substr(authority_start, authority_end - authority_start);
  if (authority.empty()) return std::nullopt;
  return std::string(main_url.substr(0, authority_start)) + std::string(authority) +
         "/call-window.html";
}

WindowSpec call_window_spec(std::string url) {
  WindowSpec spec;
  spec.label = std::string(kCallWindowLabel);
  spec.url = std::move(url);
  spec.title = "Rovidarari";
  spec.visible = true;
  return spec;
}

}  // namespace ruvovi
