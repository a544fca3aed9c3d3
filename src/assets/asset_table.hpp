#pragma once
// The interface files compiled into the executable, Brotli-compressed.
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace ruvovi {

struct EmbeddedAsset {
  const char* path;  // "/index.html"
  const unsigned char* compressed;
  std::size_t compressed_size;
  std::size_t size;
};

// Sorted by path.
std::span<const EmbeddedAsset> embedded_assets();

struct ServedAsset {
  const EmbeddedAsset* asset;
  std::string_view mime_type;
};

// The asset for a request path (query and fragment already removed): exact match;
// a path without an extension falls back to /index.html; anything else is nothing.
std::optional<ServedAsset> find_asset(std::string_view path);

std::string_view mime_type_for(std::string_view path);

Result<std::string> decompress_asset(const EmbeddedAsset& asset);

}  // namespace ruvovi
