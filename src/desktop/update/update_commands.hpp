#pragma once
#include <functional>

#include "core/command.hpp"
#include "desktop/update/update_settings.hpp"

namespace ruvovi::update {

// `fetch_desktop_release_manifest` and `install_desktop_update`. `quit_app` ends the
// application after the install script has started. One update runs at a time
// among the commands of one table.
CommandTable update_command_rows(UpdateSettings settings, std::function<void(App&)> quit_app);

// The product's settings: the release endpoint and key this build was configured with.
UpdateSettings product_update_settings();

}  // namespace ruvovi::update
