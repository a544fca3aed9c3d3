#include "desktop/terminal/decode_utf8_chunk.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ruvovi::terminal {
namespace {

const std::string kReplacement = "\xEF\xBF\xBD";
const std::string kEuro = "\xE2\x82\xAC";
const std::string kEmoji = "\xF0\x9F\x98\x80";  // U+1F600, four bytes

struct ReadCase {
  const char* name;
  std::vector<std::string> reads;
  std::vector<std::string> texts;  // one per read
  std::string carry_after;
};

TEST(DecodeUtf8ChunkTest, EachReadGivesItsTextAndKeepsOnlyACutCharacter) {
  const std::vector<ReadCase> cases = {
      {"plain ascii", {"ls -la\r\n"}, {"ls -la\r\n"}, ""},
      {"euro cut after two bytes",
       {"a" + kEuro.substr(0, 2), kEuro.substr(2) + "b"},
       {"a", kEuro + "b"},
       ""},
      {"two bytes of the euro alone", {kEuro.substr(0, 2)}, {""}, kEuro.substr(0, 2)},
      {"FF then a cut three-byte start",
       {"x\xFF" + kEuro.substr(0, 1)},
       {"x" + kReplacement + kReplacement},
       ""},
      {"invalid byte in the middle",
       {"a\x80"
        "b"},
       {"a" + kReplacement + "b"},
       ""},
      {"maximal subparts: E0 80 is two replacements",
       {"\xE0\x80z"},
       {kReplacement + kReplacement + "z"},
       ""},
      {"maximal subparts: F0 9F 41 is one replacement",
       {"\xF0\x9F"
        "A"},
       {kReplacement + "A"},
       ""},
      {"surrogate half is three replacements",
       {"\xED\xA0\x80"},
       {kReplacement + kReplacement + kReplacement},
       ""},
      {"overlong slash", {"\xC0\xAF"}, {kReplacement + kReplacement}, ""},
      {"a cut start that cannot go on is replaced",
       {"\xE0\x80"},
       {kReplacement + kReplacement},
       ""},
      {"four-byte split after byte 1", {kEmoji.substr(0, 1), kEmoji.substr(1)}, {"", kEmoji}, ""},
      {"four-byte split after byte 2", {kEmoji.substr(0, 2), kEmoji.substr(2)}, {"", kEmoji}, ""},
      {"four-byte split after byte 3", {kEmoji.substr(0, 3), kEmoji.substr(3)}, {"", kEmoji}, ""},
      {"four-byte one byte per read",
       {kEmoji.substr(0, 1), kEmoji.substr(1, 1), kEmoji.substr(2, 1), kEmoji.substr(3)},
       {"", "", "", kEmoji},
       ""},
      {"held bytes then an invalid continuation",
       {kEuro.substr(0, 2), "q"},
       {"", kReplacement + "q"},
       ""},
      {"stream ends with bytes held back",
       {"done " + kEmoji.substr(0, 3)},
       {"done "},
       kEmoji.substr(0, 3)},
      {"empty read", {""}, {""}, ""},
  };
  for (const auto& c : cases) {
    std::string carry;
    for (std::size_t i = 0; i < c.reads.size(); ++i) {
      EXPECT_EQ(decode_utf8_chunk(carry, c.reads[i]), c.texts[i]) << c.name << ", read " << i;
      EXPECT_LE(carry.size(), 3u) << c.name;
    }
    EXPECT_EQ(carry, c.carry_after) << c.name;
  }
}

TEST(DecodeUtf8ChunkTest, AFullReadBufferOfMixedTextSplitsAnywhereWithoutLoss) {
  std::string stream;
  while (stream.size() < 20000) stream += "abc" + kEuro + kEmoji + "\xC3\xA8";
  for (std::size_t size : {1u, 2u, 3u, 5u, 8192u}) {
    std::string carry, joined;
    for (std::size_t at = 0; at < stream.size(); at += size) {
      joined += decode_utf8_chunk(carry, std::string_view(stream).substr(at, size));
    }
    EXPECT_TRUE(carry.empty()) << size;
    EXPECT_EQ(joined, stream) << size;
  }
}

}  // namespace
}  // namespace ruvovi::terminal
