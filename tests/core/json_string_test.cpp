#include "core/json_string.hpp"

#include <gtest/gtest.h>

#include "core/json.hpp"

namespace ruvovi {
namespace {

std::string written(std::string_view text) {
  std::string out = "x";
  append_json_string(out, text);
  return out.substr(1);
}

// Every ASCII character alone and among others, and characters of every UTF-8
// length: the same bytes as the JSON writer's.
TEST(JsonStringTest, WritesWhatTheJsonWriterWrites) {
  std::vector<std::string> texts = {"", "plain", "caff\xC3\xA8 \xE2\x82\xAC \xF0\x9F\x98\x80",
                                    "\xEF\xBF\xBD\x7F\x1B[0m\r\n", "\"\\\"\\\\"};
  // At every place in an eight-byte word, and past the last whole word.
  for (int c = 0; c < 0x80; ++c) {
    for (std::size_t before = 0; before < 18; ++before) {
      texts.push_back(std::string(before, 'a') + static_cast<char>(c) + "\xC3\xA8" +
                      std::string(before % 9, static_cast<char>(c)));
    }
  }
  for (const std::string& text : texts) {
    EXPECT_EQ(written(text), Json(text).dump()) << Json(text).dump();
    EXPECT_EQ(Json::parse(written(text)), text) << Json(text).dump();
  }
}

}  // namespace
}  // namespace ruvovi
