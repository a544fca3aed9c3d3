#pragma once
#include <chrono>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "desktop/update/release_endpoint.hpp"

namespace ruvovi::update {

inline constexpr std::chrono::seconds kManifestDeadline{20};

// Fetches the release manifest when `url` is exactly its address, and returns its
// text (invalid UTF-8 replaced). Blocks; runs on the blocking pool.
Result<std::string> fetch_release_manifest(std::string_view url, const ReleaseEndpoint& endpoint,
                                           std::chrono::milliseconds deadline);

}  // namespace ruvovi::update
