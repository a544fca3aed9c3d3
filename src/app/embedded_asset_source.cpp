#include "app/app_assembly.hpp"
#include "assets/asset_table.hpp"

namespace ruvovi {

AssetSource embedded_asset_source() {
  return [](std::string_view path) -> Result<std::optional<AssetBody>> {
    auto served = find_asset(path);
    if (!served) return std::optional<AssetBody>{};
    RUVOVI_TRY(bytes, decompress_asset(*served->asset));
    return std::optional<AssetBody>(AssetBody{std::move(bytes), std::string(served->mime_type)});
  };
}

}  // namespace ruvovi
