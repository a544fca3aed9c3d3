#include "core/json_string.hpp"

#include <gtest/gtest.h>

#include <algorithm>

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

// Characters of every UTF-8 length, at every place in an eight-byte word, inside
// strings and keys: ASCII alone comes out, and it reads as the same value.
TEST(JsonStringTest, AsciiJsonReadsAsTheSameValue) {
  struct Case {
    std::string json;
    std::string ascii;
  };
  const std::vector<Case> cases = {
      {R"({"a":[1,null,"b\n\u00e9"]})", R"({"a":[1,null,"b\n\u00e9"]})"},
      {"\"caff\xC3\xA8\"", R"("caff\u00e8")"},
      {"{\"\xE2\x80\x99\":\"\xE2\x80\xA8\xEF\xBF\xBF\"}", R"({"\u2019":"\u2028\uffff"})"},
      {"\"\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF\"", R"("\ud83d\ude00\udbff\udfff")"},
      {"\"\xC2\x80\xDF\xBF\xE0\xA0\x80\"", R"("\u0080\u07ff\u0800")"},
  };
  for (const auto& each : cases) {
    std::string out = "x";
    ASSERT_TRUE(append_ascii_json(out, each.json)) << each.ascii;
    EXPECT_EQ(out, "x" + each.ascii);
    EXPECT_EQ(Json::parse(out.substr(1)), Json::parse(each.json)) << each.ascii;
  }
  for (std::size_t before = 0; before < 18; ++before) {
    const Json value = {{std::string(before, 'k') + "\xE2\x82\xAC",
                         std::string(before % 9, 'v') + "\xF0\x9F\x98\x80"}};
    std::string out;
    ASSERT_TRUE(append_ascii_json(out, value.dump()));
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](char c) {
      return static_cast<unsigned char>(c) < 0x80;
    })) << out;
    EXPECT_EQ(Json::parse(out), value) << out;
  }
}

// Bytes that are not UTF-8 (cut, overlong, a surrogate, beyond U+10FFFF, a lone
// continuation) leave what was written before as it was.
TEST(JsonStringTest, AsciiJsonRefusesWhatIsNotUtf8) {
  for (const std::string bad : {"\"\xC3\"", "\"\xC0\xAF\"", "\"\xED\xA0\x80\"",
                                "\"\xF4\x90\x80\x80\"", "\"abcdefgh\x80\"", "\"\xE2\x82"}) {
    std::string out = "kept";
    EXPECT_FALSE(append_ascii_json(out, bad)) << bad.size();
    EXPECT_EQ(out, "kept");
  }
}

}  // namespace
}  // namespace ruvovi
