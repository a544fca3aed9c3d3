#include "desktop/update/release_signature.hpp"

#include <gtest/gtest.h>

#include "support/release_signer.hpp"

namespace ruvovi::update {
namespace {

TEST(ReleaseSignatureTest, AKeyIsExactly64HexadecimalDigits) {
  testing::ReleaseSigner signer;
  const std::string hex = signer.public_key_hex();
  std::string upper = hex;
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(public_key_from_hex(hex), signer.public_key());
  EXPECT_EQ(public_key_from_hex(upper), signer.public_key());
  for (const std::string& refused :
       {std::string(), hex.substr(1), hex + "0", "g" + hex.substr(1), " " + hex.substr(1),
        hex.substr(0, 63) + std::string(1, '\0')}) {
    EXPECT_FALSE(public_key_from_hex(refused)) << refused;
  }
}

}  // namespace
}  // namespace ruvovi::update
