#include "core/sorted_json.hpp"

#include <gtest/gtest.h>

#include <random>

#include "core/outside_json.hpp"

namespace ruvovi {
namespace {

// What the host wrote before the shortcut: the value parsed, then dumped.
std::optional<std::string> parsed_and_dumped(std::string_view text) {
  auto parsed = parse_outside_json(text);
  if (!parsed) return std::nullopt;
  return json_text(*parsed);
}

void expect_as_parsed_and_dumped(std::string_view text) {
  EXPECT_EQ(sorted_json_text(text), parsed_and_dumped(text)) << text;
}

TEST(SortedJson, WritesWhatParsingAndDumpingWrite) {
  const std::string cases[] = {
      // members out of order, repeated, nested, empty keys, keys differing in escapes
      R"({"type":"sessionEvent","sessionKey":"k","providerId":"p","event":{"z":1,"a":[{"y":2,"b":3}]}})",
      R"({"a":1,"a":2})",
      R"({"b":1,"a":2,"b":3,"a":4})",
      R"({"":1,"\u0000":2," ":3})",
      R"({"\u0061":1,"a":2})",
      R"({"é":1,"e":2,"\u00e9":3,"z":4})",
      R"({"\uffff":1,"\ud83d\ude00":2})",
      R"({})",
      R"([])",
      R"([{},[],{"a":{}}])",
      " \t\r\n{ \"a\" : [ 1 , 2 ] } \n",
      // strings: escapes, control characters, surrogates, raw multibyte text
      R"("\"\\\/\b\f\n\r\t\u0001\u001f\u007f\u0080\u2028")",
      R"("\u0000")",
      R"("\ud83d")",
      R"("\ude00\ud83d")",
      R"("\ud83d\ud83d\ude00")",
      R"("\uD83D\uDE00")",
      R"("\ud83d\u")",
      "\"\xF0\x9F\x98\x80 \xE2\x82\xAC \xC3\xA9 \x7F\"",
      "\"\xC3\"",
      "\"\xC0\x80\"",
      "\"\xED\xA0\x80\"",
      "\"\xF4\x90\x80\x80\"",
      "\"\xE0\x80\xAF\"",
      "\"a\nb\"",
      "\"\x01\"",
      R"("\x")",
      R"("\u12G4")",
      R"("unterminated)",
      "\"a\0b\"",
      // numbers
      "0",
      "-0",
      "-0.0",
      "1.0",
      "1e2",
      "1E+2",
      "1e-7",
      "0.1",
      "123456789012345678",
      "1234567890123456789",
      "18446744073709551615",
      "18446744073709551616",
      "-9223372036854775808",
      "-9223372036854775809",
      "1e400",
      "-1e400",
      "5e-324",
      "01",
      "1.",
      ".5",
      "-",
      "1e",
      "+1",
      "[1,-2,3.25,4e10]",
      // literals and junk
      "true",
      "false",
      "null",
      "nul",
      "truex",
      "[1,]",
      "{\"a\"}",
      "{\"a\":1,}",
      "[1 2]",
      "{1:2}",
      "",
      " ",
      "\xEF\xBB\xBF{\"a\":1}",
      " \xEF\xBB\xBF{}",
      "\xEF\xBB{}",
      "{} {}",
      "[\"a\"]]",
      // a null byte where a token could start ends the text for nlohmann's reader
      std::string("{\"a\":1} \0junk", 13),
      std::string("12\0", 3),
      std::string("[1,\0]", 5),
      std::string("\0", 1),
      std::string("{\"a\0\":1}", 9),
      // what follows that null byte still counts towards the nesting limit
      std::string("{}\0", 3) + std::string(kOutsideJsonDepthLimit + 1, '['),
      std::string("{}\0", 3) + std::string(kOutsideJsonDepthLimit, '['),
      std::string("{}\0\"[[\"", 7) + std::string(kOutsideJsonDepthLimit, '['),
      std::string(kOutsideJsonDepthLimit, '[') + std::string(kOutsideJsonDepthLimit, ']'),
      std::string(kOutsideJsonDepthLimit + 1, '[') + std::string(kOutsideJsonDepthLimit + 1, ']'),
      "[" + std::string(kOutsideJsonDepthLimit, '{') + "]",
  };
  for (const auto& text : cases) expect_as_parsed_and_dumped(text);
  // Objects of many members, in reverse order and with repeats.
  for (int count : {16, 17, 300}) {
    std::string many = "{";
    for (int i = count; i > 0; --i)
      many += "\"k" + std::to_string(i % 40) + "\":" + std::to_string(i) + ",";
    many.back() = '}';
    expect_as_parsed_and_dumped(many);
  }
}

// Random documents of every kind of member, then the same cut and with bytes changed.
class RandomJson {
 public:
  explicit RandomJson(unsigned seed) : random_(seed) {}

  std::string document() {
    std::string text;
    value(text, 0);
    return space() + text + space();
  }

  std::string damaged(std::string text) {
    if (text.empty()) return text;
    const std::size_t at = pick(text.size());
    switch (pick(3)) {
      case 0:
        return text.substr(0, at);
      case 1:
        text[at] = "\"\\{}[],:0e-u\x80\xFF\x01 "[pick(16)];
        return text;
      default:
        return text.insert(at, 1, static_cast<char>(pick(256)));
    }
  }

 private:
  // The pieces of a text between bars.
  static std::vector<std::string> pieces(std::string_view text) {
    std::vector<std::string> all;
    for (std::size_t bar; (bar = text.find('|')) != std::string_view::npos;
         text.remove_prefix(bar + 1))
      all.emplace_back(text.substr(0, bar));
    all.emplace_back(text);
    return all;
  }

  std::size_t pick(std::size_t count) { return random_() % count; }

  std::string space() {
    static const std::string kSpaces[] = {"", "", "", " ", "\n", "\t \r\n"};
    return kSpaces[pick(6)];
  }

  std::string string() {
    static const auto kPieces =
        pieces(R"(a|key|b|\"|\\|\/|\n|\t|\u0000|\u001F|\u0041|\u00e9|\u20AC|\ud83d\ude00|\ud83d|)"
               "\\ude00|\xC3\xA9|\xE2\x82\xAC|\xF0\x9F\x98\x80|\x7F| |\\b\\f\\r");
    std::string text = "\"";
    for (std::size_t i = pick(4); i > 0; --i) text += kPieces[pick(kPieces.size())];
    return text + "\"";
  }

  std::string number() {
    static const auto kNumbers = pieces(
        "0|-0|7|-12|3.5|-0.0|1e3|2E-2|1.0|99999999999999999999|1e309|0.1|-9007199254740993|"
        "123456789012345678");
    return kNumbers[pick(kNumbers.size())];
  }

  void value(std::string& text, int depth) {
    const std::size_t kind = depth >= 4 ? 2 + pick(4) : pick(6);
    if (kind == 0 || kind == 1) {
      const bool object = kind == 0;
      text += object ? '{' : '[';
      const std::size_t count = pick(5);
      for (std::size_t i = 0; i < count; ++i) {
        if (i > 0) text += space() + "," + space();
        // Few distinct keys, so that repeats are common.
        if (object)
          text += (pick(2) ? string() : "\"k" + std::to_string(pick(3)) + "\"") + space() + ":" +
                  space();
        value(text, depth + 1);
      }
      text += object ? '}' : ']';
    } else if (kind == 2) {
      text += string();
    } else if (kind == 3) {
      text += number();
    } else {
      static const char* const kLiterals[] = {"true", "false", "null"};
      text += kLiterals[pick(3)];
    }
  }

  std::mt19937 random_;
};

TEST(SortedJson, RandomDocumentsAndTheirDamagedCopiesReadAsParsingReadsThem) {
  RandomJson random(20240611);
  for (int i = 0; i < 20000; ++i) {
    const std::string text = random.document();
    ASSERT_EQ(sorted_json_text(text), parsed_and_dumped(text)) << text;
    const std::string damaged = random.damaged(text);
    ASSERT_EQ(sorted_json_text(damaged), parsed_and_dumped(damaged)) << damaged;
  }
}

}  // namespace
}  // namespace ruvovi
