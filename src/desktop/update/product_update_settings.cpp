#include "desktop/update/update_commands.hpp"

namespace ruvovi::update {

// RUVOVI_RELEASE_BASE_URL, RUVOVI_RELEASE_PUBLIC_KEY and RUVOVI_VERSION come from
// the build's configuration, which checks their form.
UpdateSettings product_update_settings() {
  return {
      .endpoint = {.base_url = RUVOVI_RELEASE_BASE_URL},
      .public_key = public_key_from_hex(RUVOVI_RELEASE_PUBLIC_KEY),
      .running_version = RUVOVI_VERSION,
  };
}

}  // namespace ruvovi::update
