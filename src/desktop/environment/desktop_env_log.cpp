#include "desktop/environment/desktop_env_log.hpp"

#include "core/json.hpp"
#include "core/shell.hpp"
#include "core/text.hpp"

namespace ruvovi::desktop_env {

void emit_desktop_env_log(Shell& shell, std::string_view tool, std::string_view line) {
  line = trim_unicode(line);
  if (line.empty()) return;
  Json payload = {{"line", std::string(line)}, {"tool", std::string(tool)}};
  (void)shell.emit_all("desktop-env-log", json_text(payload));
}

}  // namespace ruvovi::desktop_env
