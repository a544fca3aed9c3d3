#include "release_signer.hpp"

#include <cstdio>
#include <fstream>
#include <stdexcept>

#include "desktop/download/sha256_stream.hpp"

namespace ruvovi::testing {
namespace {

std::string hex_of(const unsigned char* bytes, std::size_t size) {
  std::string hex;
  char two[3];
  for (std::size_t i = 0; i < size; ++i) {
    std::snprintf(two, sizeof two, "%02x", bytes[i]);
    hex += two;
  }
  return hex;
}

}  // namespace

ReleaseSigner::ReleaseSigner() : key_(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519")) {
  if (!key_) throw std::runtime_error("cannot make a release key");
}

ReleaseSigner::~ReleaseSigner() { EVP_PKEY_free(key_); }

update::ReleasePublicKey ReleaseSigner::public_key() const {
  update::ReleasePublicKey raw{};
  std::size_t length = raw.size();
  EVP_PKEY_get_raw_public_key(key_, raw.data(), &length);
  return raw;
}

std::string ReleaseSigner::public_key_hex() const {
  const auto key = public_key();
  return hex_of(key.data(), key.size());
}

std::string ReleaseSigner::statement(std::string_view name, std::string_view version,
                                     const download::Sha256Digest& digest) {
  return std::string(update::kStatementHeading) + "\nname " + std::string(name) + "\nversion " +
         std::string(version) + "\nsha256 " + download::digest_hex(digest) + "\n";
}

std::string ReleaseSigner::signature_file(std::string_view statement) const {
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  unsigned char signature[64];
  std::size_t length = sizeof signature;
  const bool signed_ok = EVP_DigestSignInit(context, nullptr, nullptr, nullptr, key_) == 1 &&
                         EVP_DigestSign(context, signature, &length,
                                        reinterpret_cast<const unsigned char*>(statement.data()),
                                        statement.size()) == 1;
  EVP_MD_CTX_free(context);
  if (!signed_ok || length != sizeof signature) throw std::runtime_error("cannot sign");
  return std::string(statement) + "signature " + hex_of(signature, length) + "\n";
}

std::string ReleaseSigner::sign(std::string_view name, std::string_view version,
                                std::string_view bytes) const {
  return signature_file(statement(name, version, sha256_of(bytes)));
}

download::Sha256Digest sha256_of(std::string_view bytes) {
  download::Sha256Stream stream;
  stream.update(bytes);
  return stream.finish();
}

download::Sha256Digest sha256_of_file(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  download::Sha256Stream stream;
  char buffer[1 << 16];
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    stream.update(std::string_view(buffer, static_cast<std::size_t>(in.gcount())));
  }
  return stream.finish();
}

}  // namespace ruvovi::testing
