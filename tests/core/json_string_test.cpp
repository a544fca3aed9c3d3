#include "core/json_string.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>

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

// The members a tail holds, by the text before it and the text of its members.
struct Split {
  Json head;
  Json tail;
};
std::optional<Split> split_at_tail(std::string_view object) {
  const std::size_t at = scalar_tail_start(object);
  if (at == std::string_view::npos) return std::nullopt;
  EXPECT_EQ(object[at], ',') << object;
  return Split{Json::parse(std::string(object.substr(0, at)) + "}"),
               Json::parse("{" + std::string(object.substr(at + 1)))};
}

TEST(JsonStringTest, ScalarTailsAreTheLastMembersWithScalarValues) {
  struct Case {
    std::string object;
    std::string tail;  // empty when there is none
  };
  const std::vector<Case> cases = {
      {R"({"event":{"a":[1,"}"]},"providerId":"c","sessionKey":"k","type":"t"})",
       R"(,"providerId":"c","sessionKey":"k","type":"t"})"},
      {R"({"a":1,"b":2})", R"(,"b":2})"},
      {R"({"a":1,"b":{},"c":true,"d":null,"e":-1.5e-3,"f":false,"g":0})",
       R"(,"c":true,"d":null,"e":-1.5e-3,"f":false,"g":0})"},
      // Quotes, backslashes and member-like text inside strings.
      {R"({"a":1,"b":"x\\","c":"\",\"d\":1","e":"\\\"","f":""})",
       R"(,"b":"x\\","c":"\",\"d\":1","e":"\\\"","f":""})"},
      {R"({"a":1,"":"\\"})", R"(,"":"\\"})"},
      // Never the first member, nor "__proto__", a name with an escape, or before them.
      {R"({"a":1})", ""},
      {R"({"A":1,"__proto__":"p","z":2})", R"(,"z":2})"},
      {R"({"A":1,"\u005f_proto__":null,"z":2})", R"(,"z":2})"},
      {R"({"a":1,"x\":1,\"y":2})", ""},
      // The last value not a scalar.
      {R"({"a":1,"b":[2]})", ""},
      {R"({"a":1,"b":{"c":"d","e":1}})", ""},
      // Not compact JSON text of an object.
      {R"({"a":1, "b":2})", ""},
      {R"({"a":1,"b": 2})", ""},
      {R"({"a":1,"b" :2})", ""},
      {R"({"a":1,"b":2 })", ""},
      {"[1,2]", ""},
      {R"("a,\"b\":1}")", ""},
      {"{}", ""},
      {"}", ""},
      {"", ""},
  };
  for (const auto& each : cases) {
    const std::size_t at = scalar_tail_start(each.object);
    const std::string tail = at == std::string_view::npos ? std::string() : each.object.substr(at);
    EXPECT_EQ(tail, each.tail) << each.object;
  }
}

// Values of every shape, written as the JSON writer writes them: the text before a
// tail, closed, and the tail's members read together as the whole object, and the
// member just before the tail could not have been in it.
TEST(JsonStringTest, AScalarTailAndTheTextBeforeItReadAsTheWholeObject) {
  const std::vector<Json> scalars = {nullptr,        true,    false, 0,    -1,     2.5e-300,
                                     -0.0,           "",      "\\",  "\"", "\\\"", "\",\"x\":1}",
                                     "caff\xC3\xA8", "\u2028"};
  const std::vector<std::string> names = {"a",         "b",        "__proto__", "\"", "\\",
                                          "x\":1,\"y", "\xC3\xA8", "1",         "~"};
  std::uint32_t seed = 7;
  const auto next = [&seed](std::uint32_t below) {
    seed = seed * 1103515245 + 12345;
    return (seed >> 8) % below;
  };
  for (int round = 0; round < 2000; ++round) {
    Json object = Json::object();
    const std::uint32_t members = 1 + next(6);
    for (std::uint32_t m = 0; m < members; ++m) {
      const std::string name = names[next(names.size())] + std::to_string(next(3));
      const std::uint32_t shape = next(8);
      object[name] = shape == 0   ? Json::array({scalars[next(scalars.size())]})
                     : shape == 1 ? Json{{"n", scalars[next(scalars.size())]}}
                                  : scalars[next(scalars.size())];
    }
    std::string text;
    ASSERT_TRUE(append_ascii_json(text, object.dump()));
    for (const std::string& written : {object.dump(), text}) {
      auto split = split_at_tail(written);
      if (!split) continue;
      for (const auto& [name, value] : split->tail.items()) {
        EXPECT_TRUE(value.is_primitive()) << written;
        EXPECT_NE(name, "__proto__") << written;
      }
      Json merged = split->head;
      merged.update(split->tail);
      EXPECT_EQ(merged, object) << written;
      EXPECT_EQ(merged.size(), split->head.size() + split->tail.size()) << written;
      EXPECT_GE(split->head.size(), 1u) << written;
    }
  }
}

}  // namespace
}  // namespace ruvovi
