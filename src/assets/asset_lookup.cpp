#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <utility>

#include "assets/asset_table.hpp"

namespace ruvovi {
namespace {

const EmbeddedAsset* exact(std::string_view path) {
  auto assets = embedded_assets();
  auto it = std::lower_bound(
      assets.begin(), assets.end(), path,
      [](const EmbeddedAsset& a, std::string_view p) { return std::string_view(a.path) < p; });
  if (it == assets.end() || std::string_view(it->path) != path) return nullptr;
  return &*it;
}

bool has_extension(std::string_view path) {
  auto name = path.substr(path.rfind('/') + 1);
  return name.find('.') != std::string_view::npos;
}

}  // namespace

std::string_view mime_type_for(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 22> types{{
      {".html", "text/html"},        {".js", "text/javascript"},    {".mjs", "text/javascript"},
      {".css", "text/css"},          {".json", "application/json"}, {".svg", "image/svg+xml"},
      {".png", "image/png"},         {".jpg", "image/jpeg"},        {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},         {".webp", "image/webp"},       {".ico", "image/x-icon"},
      {".wasm", "application/wasm"}, {".woff", "font/woff"},        {".woff2", "font/woff2"},
      {".ttf", "font/ttf"},          {".mp3", "audio/mpeg"},        {".ogg", "audio/ogg"},
      {".wav", "audio/wav"},         {".glb", "model/gltf-binary"}, {".gltf", "model/gltf+json"},
      {".txt", "text/plain"},
  }};
  auto dot = path.rfind('.');
  if (dot != std::string_view::npos && path.find('/', dot) == std::string_view::npos) {
    auto ext = path.substr(dot);
    for (const auto& [suffix, type] : types) {
      if (ext.size() == suffix.size() &&
          std::equal(ext.begin(), ext.end(), suffix.begin(),
                     [](char a, char b) { return std::tolower(a) == b; })) {
        return type;
      }
    }
  }
  return "application/octet-stream";
}

std::optional<ServedAsset> find_asset(std::string_view path) {
  if (path.empty() || path.front() != '/') return std::nullopt;
  if (const auto* asset = exact(path)) return ServedAsset{asset, mime_type_for(path)};
  if (has_extension(path)) return std::nullopt;
  if (const auto* index = exact("/index.html")) return ServedAsset{index, "text/html"};
  return std::nullopt;
}

Result<std::string> decompress_asset(const EmbeddedAsset& asset) {
  std::string out(asset.size, '\0');
  std::size_t size = out.size();
  auto rc = BrotliDecoderDecompress(asset.compressed_size, asset.compressed, &size,
                                    reinterpret_cast<uint8_t*>(out.data()));
  if (rc != BROTLI_DECODER_RESULT_SUCCESS || size != asset.size) {
    return fail(std::string("cannot decompress asset ") + asset.path);
  }
  return out;
}

}  // namespace ruvovi
