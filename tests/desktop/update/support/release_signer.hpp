#pragma once
// A release key pair made at run time, signing as the release tool does: a
// signature file holds the statement naming the artefact, its version and its
// SHA-256 digest, then the key's Ed25519 signature of that statement.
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

  // The statement of a release, each line ending in "\n".
  static std::string statement(std::string_view name, std::string_view version,
                               const download::Sha256Digest& digest);
  // `statement` followed by the line of its signature.
  std::string signature_file(std::string_view statement) const;
  // The signature file of the release `name` at `version` whose archive is `bytes`.
  std::string sign(std::string_view name, std::string_view version, std::string_view bytes) const;

 private:
  EVP_PKEY* key_;
};

download::Sha256Digest sha256_of(std::string_view bytes);
download::Sha256Digest sha256_of_file(const std::filesystem::path& file);

}  // namespace ruvovi::testing
