#include "core/text.hpp"

#include <gtest/gtest.h>

#include "core/json.hpp"

namespace ruvovi {
namespace {

TEST(TextTest, LossyUtf8ReplacesOnlyInvalidSequences) {
  struct Case {
    std::string in, out;
  };
  const std::vector<Case> cases = {
      {"plain", "plain"},
      {"caff\xC3\xA8", "caff\xC3\xA8"},
      {"a\xFF"
       "b",
       "a\xEF\xBF\xBD"
       "b"},
      {"\xE2\x82", "\xEF\xBF\xBD"},                              // truncated sequence
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                  // overlong
  };
  for (const auto& c : cases) {
    EXPECT_EQ(to_valid_utf8(c.in), c.out) << c.in;
    EXPECT_TRUE(is_valid_utf8(to_valid_utf8(c.in)));
  }
  EXPECT_FALSE(is_valid_utf8("a\xFF"));
}

// An ill-formed byte at every offset of a longer text, after ASCII and after
// longer sequences: the prefix ends right before it.
TEST(TextTest, ValidPrefixEndsAtTheFirstIllFormedByte) {
  for (const std::string unit : {"a", "\xC3\xA8", "\xE2\x82\xAC"}) {
    for (std::size_t count = 0; count < 24; ++count) {
      std::string text;
      for (std::size_t i = 0; i < count; ++i) text += unit;
      EXPECT_EQ(valid_utf8_prefix(text), text.size()) << count;
      for (const std::string bad : {"\xFF", "\xE2\x82", "\xED\xA0\x80"}) {
        EXPECT_EQ(valid_utf8_prefix(text + bad + std::string(16, 'z')), text.size()) << count;
      }
    }
  }
}

TEST(TextTest, TrimsUnicodeWhiteSpaceOnBothEnds) {
  EXPECT_EQ(trim_unicode(" \t\n word \r"), "word");
  EXPECT_EQ(trim_unicode("\u00A0\u3000x y\u2029\u0085"), "x y");
  EXPECT_EQ(trim_unicode("   "), "");
  EXPECT_EQ(trim_unicode("\u200Bx"), "\u200Bx");  // zero-width space is not white space
}

TEST(TextTest, FirstWordEndsAtUnicodeWhiteSpace) {
  EXPECT_EQ(first_word("  2.39.5 (Apple Git-143)"), "2.39.5");
  EXPECT_EQ(first_word("\u00A0v1\u3000v2"), "v1");
  EXPECT_EQ(first_word("a\xFF\u2028b"), "a\xFF");
  EXPECT_EQ(first_word(" \u2029 "), "");
}

TEST(JsonTest, FloatsPrintInTheirShortestForm) {
  EXPECT_EQ(Json(json_float(0.1f)).dump(), "0.1");
  EXPECT_EQ(Json(json_float(0.333333343f)).dump(), "0.33333334");
  EXPECT_EQ(Json(json_float(1.0f)).dump(), "1.0");
  Json sorted{{"b", 1}, {"a", 2}};
  EXPECT_EQ(sorted.dump(), R"({"a":2,"b":1})");
  OrderedJson record{{"key", "k"}, {"value", nullptr}, {"revision", 3}};
  EXPECT_EQ(record.dump(), R"({"key":"k","value":null,"revision":3})");
}

}  // namespace
}  // namespace ruvovi
