#include "release_signer.hpp"

#include <cstdio>
#include <fstream>
#include <stdexcept>

namespace ruvovi::testing {
namespace {

std::string signature_of(EVP_PKEY* key, const unsigned char* digest) {
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  std::string signature(64, '\0');
  std::size_t length = signature.size();
  const bool signed_ok = EVP_DigestSignInit(context, nullptr, nullptr, nullptr, key) == 1 &&
                         EVP_DigestSign(context, reinterpret_cast<unsigned char*>(signature.data()),
                                        &length, digest, 32) == 1;
  EVP_MD_CTX_free(context);
  if (!signed_ok || length != 64) throw std::runtime_error("cannot sign");
  return signature;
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
  std::string hex;
  char two[3];
  for (auto byte : public_key()) {
    std::snprintf(two, sizeof two, "%02x", byte);
    hex += two;
  }
  return hex;
}

std::string ReleaseSigner::sign(std::string_view bytes) const {
  unsigned char digest[32];
  EVP_Digest(bytes.data(), bytes.size(), digest, nullptr, EVP_sha256(), nullptr);
  return signature_of(key_, digest);
}

std::string ReleaseSigner::sign_file(const std::filesystem::path& file) const {
  std::ifstream in(file, std::ios::binary);
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  EVP_DigestInit_ex(context, EVP_sha256(), nullptr);
  char buffer[1 << 16];
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    EVP_DigestUpdate(context, buffer, static_cast<std::size_t>(in.gcount()));
  }
  unsigned char digest[32];
  EVP_DigestFinal_ex(context, digest, nullptr);
  EVP_MD_CTX_free(context);
  return signature_of(key_, digest);
}

}  // namespace ruvovi::testing
