#pragma once
// A certificate authority made when a test starts, and a server certificate it
// signed for 127.0.0.1. Nothing of it is stored anywhere but a temporary folder.
#include <openssl/ssl.h>

#include <filesystem>

namespace ruvovi::testing {

class TestAuthority {
 public:
  TestAuthority();
  ~TestAuthority();
  TestAuthority(const TestAuthority&) = delete;
  TestAuthority& operator=(const TestAuthority&) = delete;

  // The authority's certificate as a PEM file, for the client's trust roots.
  const std::filesystem::path& ca_file() const { return ca_file_; }
  // A server context presenting the 127.0.0.1 certificate.
  SSL_CTX* server_context() const { return context_; }

 private:
  std::filesystem::path folder_;
  std::filesystem::path ca_file_;
  SSL_CTX* context_ = nullptr;
};

}  // namespace ruvovi::testing
