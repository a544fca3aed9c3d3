#include <gtest/gtest.h>

#include "assets/asset_table.hpp"

namespace ruvovi {
namespace {

TEST(AssetsTest, ServesTableEntriesWithIndexFallbackForExtensionlessPaths) {
  struct Case {
    const char* path;
    const char* served;  // nullptr: not found
    const char* mime;
  };
  const std::vector<Case> cases = {
      {"/index.html", "/index.html", "text/html"},
      {"/app.js", "/app.js", "text/javascript"},
      {"/sub/style.css", "/sub/style.css", "text/css"},
      {"/desktop-avatar", "/index.html", "text/html"},
      {"/", "/index.html", "text/html"},
      {"/missing.js", nullptr, nullptr},
      {"/../index.html", nullptr, nullptr},
      {"/sub/../app.js", nullptr, nullptr},
      {"index.html", nullptr, nullptr},
      {"", nullptr, nullptr},
  };
  for (const auto& c : cases) {
    auto found = find_asset(c.path);
    if (!c.served) {
      EXPECT_FALSE(found) << c.path;
      continue;
    }
    ASSERT_TRUE(found) << c.path;
    EXPECT_STREQ(found->asset->path, c.served);
    EXPECT_EQ(found->mime_type, c.mime);
  }
}

TEST(AssetsTest, DecompressesToTheOriginalBytes) {
  auto found = find_asset("/app.js");
  ASSERT_TRUE(found);
  EXPECT_LT(found->asset->compressed_size, 64u);
  EXPECT_EQ(decompress_asset(*found->asset).value(), "console.log(1)\n");
}

}  // namespace
}  // namespace ruvovi
