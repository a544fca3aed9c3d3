#include "app/tray_menu_id.hpp"

#include "core/text.hpp"

namespace ruvovi {

bool is_tray_menu_id(std::string_view id) {
  if (id == "tray-zeziza" || id == "tray-open" || id == "tray-quit") return true;
  constexpr std::string_view kProjectPrefix = "tray-project:";
  return id.starts_with(kProjectPrefix) && !trim_unicode(id.substr(kProjectPrefix.size())).empty();
}

}  // namespace ruvovi
