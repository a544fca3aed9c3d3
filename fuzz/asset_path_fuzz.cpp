// Request paths of any bytes looked up in the embedded table: an asset of the table
// or nothing, and a found asset decompresses to its recorded size.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "assets/asset_table.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view path(reinterpret_cast<const char*>(data), size);
  auto found = ruvovi::find_asset(path);
  (void)ruvovi::mime_type_for(path);
  if (!found) return 0;
  const auto table = ruvovi::embedded_assets();
  if (found->asset < table.data() || found->asset >= table.data() + table.size()) __builtin_trap();
  auto body = ruvovi::decompress_asset(*found->asset);
  if (!body || body->size() != found->asset->size) __builtin_trap();
  return 0;
}
