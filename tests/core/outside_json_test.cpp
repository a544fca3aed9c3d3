#include "core/outside_json.hpp"

#include <gtest/gtest.h>

#include "core/answer.hpp"

namespace ruvovi {
namespace {

std::string nested(std::size_t depth, char open, char close, std::string_view inside = "") {
  return std::string(depth, open) + std::string(inside) + std::string(depth, close);
}

TEST(OutsideJson, NestingBeyondTheLimitIsRefusedBeforeAnyValueIsBuilt) {
  struct Case {
    std::string text;
    bool accepted;
  };
  const std::vector<Case> cases{
      {nested(kOutsideJsonDepthLimit, '[', ']'), true},
      {nested(kOutsideJsonDepthLimit + 1, '[', ']'), false},
      {nested(100000, '[', ']'), false},  // the line that once overflowed the stack
      {"{\"a\":" + nested(kOutsideJsonDepthLimit, '[', ']') + "}", false},
      // Brackets inside strings, escaped quotes included, are not nesting.
      {"[\"" + std::string(100000, '[') + "\\\"" + std::string(100000, '{') + "\"]", true},
      {std::string(100000, '[') + "unterminated", false},
  };
  for (const auto& [text, accepted] : cases) {
    auto parsed = parse_outside_json(text);
    EXPECT_EQ(parsed.has_value(), accepted) << text.substr(0, 40);
    if (!accepted && text.starts_with(std::string(kOutsideJsonDepthLimit + 1, '['))) {
      EXPECT_EQ(parsed.error(), "nested deeper than 512 levels");
    }
  }
  EXPECT_EQ(parse_outside_json("{\"a\":").error(), "not valid JSON");
  EXPECT_EQ(*parse_outside_json("{\"a\":[1,\"]\"]}"), Json::parse(R"({"a":[1,"]"]})"));
}

TEST(OutsideJson, AnswersWithInvalidUtf8AreWrittenLossilyInsteadOfThrowing) {
  EXPECT_EQ(answer_json_text(Answer(Json("a\xff"
                                         "b"))),
            "\"a\xEF\xBF\xBD"
            "b\"");
  OrderedJson record{{"z", std::string("\xc3")}, {"a", 1}};
  EXPECT_EQ(answer_json_text(Answer(record)), "{\"z\":\"\xEF\xBF\xBD\",\"a\":1}");
}

}  // namespace
}  // namespace ruvovi
