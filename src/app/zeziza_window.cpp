#include "app/zeziza_window.hpp"

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>

#include "app/zeziza_chat.hpp"

namespace ruvovi {
namespace {

int saturated_round(double value) {
  if (std::isnan(value)) return 0;
  const double rounded = std::round(value);
  if (rounded <= std::numeric_limits<std::int32_t>::min())
    return std::numeric_limits<std::int32_t>::min();
  if (rounded >= std::numeric_limits<std::int32_t>::max())
    return std::numeric_limits<std::int32_t>::max();
  return static_cast<int>(rounded);
}

}  // namespace

WindowSpec zeziza_window_spec() {
  WindowSpec spec;
  spec.label = std::string(kZezizaLabel);
  spec.url = "desktop-avatar";
  spec.title = "Zeziza";
  spec.size = {128, 148};
  spec.min_size = spec.size;
  spec.max_size = spec.size;
  spec.decorations = false;
  spec.shadow = false;
  spec.transparent = true;
  spec.always_on_top = true;
  spec.all_workspaces = true;
  spec.skip_taskbar = true;
  spec.menu_bar = false;
  return spec;
}

std::pair<int, int> zeziza_position(const Monitor& monitor) {
  const double x = (static_cast<double>(monitor.width) + monitor.x) - 144.0 * monitor.scale;
  const double y = (static_cast<double>(monitor.height) + monitor.y) - 164.0 * monitor.scale;
  return {saturated_round(x), saturated_round(y)};
}

Result<void> create_zeziza_window(App& app) {
  app.states.manage(std::make_shared<ZezizaState>());
  if (auto created = app.shell.create_window(zeziza_window_spec()); !created) return created;
  RUVOVI_TRY(monitor, app.shell.primary_monitor());
  if (!monitor) return {};
  const auto [x, y] = zeziza_position(*monitor);
  return app.shell.set_window_position(kZezizaLabel, x, y);
}

}  // namespace ruvovi
