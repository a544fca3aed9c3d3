#include "desktop/update/release_signature.hpp"

#include <openssl/evp.h>

#include <memory>
#include <span>
#include <vector>

#include "core/text.hpp"

namespace ruvovi::update {
namespace {

constexpr std::size_t kSignatureBytes = 64;

struct KeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct DigestContextFree {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

// Two hexadecimal digits (either case) per byte of `out`, exactly.
bool decode_hex(std::string_view hex, std::span<std::uint8_t> out) {
  if (hex.size() != 2 * out.size()) return false;
  for (std::size_t i = 0; i < out.size(); ++i) {
    const int high = hex_digit_value(hex[2 * i]);
    const int low = hex_digit_value(hex[2 * i + 1]);
    if (high < 0 || low < 0) return false;
    out[i] = static_cast<std::uint8_t>(high * 16 + low);
  }
  return true;
}

bool is_signature_of(const ReleasePublicKey& key, std::string_view message,
                     std::span<const std::uint8_t> signature) {
  std::unique_ptr<EVP_PKEY, KeyFree> public_key(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.data(), key.size()));
  std::unique_ptr<EVP_MD_CTX, DigestContextFree> context(EVP_MD_CTX_new());
  if (!public_key || !context) return false;
  // Ed25519 hashes internally: no digest is named here.
  if (EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, public_key.get()) != 1) {
    return false;
  }
  return EVP_DigestVerify(context.get(), signature.data(), signature.size(),
                          reinterpret_cast<const unsigned char*>(message.data()),
                          message.size()) == 1;
}

// The lines of `text`, which must end with a line break; nothing otherwise.
std::optional<std::vector<std::string_view>> lines_of(std::string_view text) {
  if (!text.ends_with('\n')) return std::nullopt;
  std::vector<std::string_view> lines;
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// The value after "<label> ", when the line has that label and a value.
std::optional<std::string_view> labelled(std::string_view line, std::string_view label) {
  if (line.size() <= label.size() + 1 || !line.starts_with(label) || line[label.size()] != ' ') {
    return std::nullopt;
  }
  return line.substr(label.size() + 1);
}

}  // namespace

std::optional<ReleasePublicKey> public_key_from_hex(std::string_view hex) {
  ReleasePublicKey key{};
  if (!decode_hex(hex, key)) return std::nullopt;
  return key;
}

std::optional<SignedRelease> read_signed_release(const ReleasePublicKey& key,
                                                 std::string_view file) {
  if (file.size() > kLargestSignatureFile) return std::nullopt;
  const auto lines = lines_of(file);
  if (!lines || lines->size() != 5 || (*lines)[0] != kStatementHeading) return std::nullopt;
  const auto name = labelled((*lines)[1], "name");
  const auto version = labelled((*lines)[2], "version");
  const auto digest_hex = labelled((*lines)[3], "sha256");
  const auto signature_hex = labelled((*lines)[4], "signature");
  SignedRelease release;
  std::array<std::uint8_t, kSignatureBytes> signature{};
  if (!name || !version || !digest_hex || !signature_hex ||
      !decode_hex(*digest_hex, release.digest) || !decode_hex(*signature_hex, signature)) {
    return std::nullopt;
  }
  const std::string_view statement = file.substr(0, file.size() - (*lines)[4].size() - 1);
  if (!is_signature_of(key, statement, signature)) return std::nullopt;
  release.name = *name;
  release.version = *version;
  return release;
}

}  // namespace ruvovi::update
