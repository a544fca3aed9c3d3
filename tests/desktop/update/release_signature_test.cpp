#include "desktop/update/release_signature.hpp"

#include <gtest/gtest.h>

#include <string>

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

TEST(ReleaseSignatureTest, ASignatureFileStatesNameVersionAndDigest) {
  testing::ReleaseSigner signer;
  const std::string file = signer.sign("app-0.2.98-linux.tar.gz", "0.2.98", "archive");
  const auto release = read_signed_release(signer.public_key(), file);
  ASSERT_TRUE(release);
  EXPECT_EQ(release->name, "app-0.2.98-linux.tar.gz");
  EXPECT_EQ(release->version, "0.2.98");
  EXPECT_EQ(release->digest, testing::sha256_of("archive"));
  // Every byte of the statement and of the signature counts.
  for (std::size_t at = 0; at + 1 < file.size(); ++at) {
    std::string altered = file;
    altered[at] = static_cast<char>(altered[at] ^ 0x01);
    EXPECT_FALSE(read_signed_release(signer.public_key(), altered)) << at;
  }
}

}  // namespace
}  // namespace ruvovi::update
