#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "desktop/download/sha256_stream.hpp"

namespace ruvovi::update {

using ReleasePublicKey = std::array<std::uint8_t, 32>;  // a raw Ed25519 public key

inline constexpr std::size_t kSignatureBytes = 64;

// 64 hexadecimal digits as a key; nothing for any other text.
std::optional<ReleasePublicKey> public_key_from_hex(std::string_view hex);

// Whether `signature` is the release key's Ed25519 signature of the artefact's digest.
bool is_release_signature(const ReleasePublicKey& key, const download::Sha256Digest& digest,
                          std::string_view signature);

}  // namespace ruvovi::update
