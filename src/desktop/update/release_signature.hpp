#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/download/sha256_stream.hpp"

namespace ruvovi::update {

using ReleasePublicKey = std::array<std::uint8_t, 32>;  // a raw Ed25519 public key

// A release's signature file holds the statement the release key signed, naming
// the artefact, its version and its SHA-256 digest, then the signature of those
// bytes (Ed25519, hexadecimal), each line ending in "\n":
//   rovidarari-ruvovi release
//   name rovidarari-ruvovi-0.2.98-linux.tar.gz
//   version 0.2.98
//   sha256 <64 hexadecimal digits>
//   signature <128 hexadecimal digits>
inline constexpr std::string_view kStatementHeading = "rovidarari-ruvovi release";
inline constexpr std::size_t kLargestSignatureFile = 4096;

struct SignedRelease {
  std::string name;
  std::string version;
  download::Sha256Digest digest{};
};

// 64 hexadecimal digits as a key; nothing for any other text.
std::optional<ReleasePublicKey> public_key_from_hex(std::string_view hex);

// What a signature file states, when it has exactly the form above and its
// signature is the release key's over the statement; nothing otherwise.
std::optional<SignedRelease> read_signed_release(const ReleasePublicKey& key,
                                                 std::string_view file);

}  // namespace ruvovi::update
