#pragma once
// A release key pair made at run time, signing as the release process does: the
// Ed25519 signature of the archive's SHA-256 digest.
#include <openssl/evp.h>

#include <filesystem>
#include <string>

#include "desktop/update/release_signature.hpp"

namespace ruvovi::testing {

class ReleaseSigner {
 public:
  ReleaseSigner();
  ~ReleaseSigner();
  ReleaseSigner(const ReleaseSigner&) = delete;
  ReleaseSigner& operator=(const ReleaseSigner&) = delete;

  update::ReleasePublicKey public_key() const;
  std::string public_key_hex() const;
  // The 64-byte signature of `bytes`.
  std::string sign(std::string_view bytes) const;
  std::string sign_file(const std::filesystem::path& file) const;

 private:
  EVP_PKEY* key_;
};

}  // namespace ruvovi::testing
