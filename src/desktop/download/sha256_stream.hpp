#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace ruvovi::download {

using Sha256Digest = std::array<std::uint8_t, 32>;

// A SHA-256 digest fed piece by piece, so a body is digested as it arrives.
class Sha256Stream {
 public:
  Sha256Stream();
  ~Sha256Stream();
  Sha256Stream(const Sha256Stream&) = delete;
  Sha256Stream& operator=(const Sha256Stream&) = delete;

  void update(std::string_view bytes);
  // The digest of everything fed so far; the stream is spent afterwards.
  Sha256Digest finish();

 private:
  struct Context;
  std::unique_ptr<Context> context_;
};

}  // namespace ruvovi::download

namespace ruvovi::download {

// The digest as 64 lowercase hexadecimal digits.
std::string digest_hex(const Sha256Digest& digest);

}  // namespace ruvovi::download
