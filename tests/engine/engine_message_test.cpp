/*
 * Feeds single lines to parse_engine_line and checks which of three alternatives comes back: an
 * EngineReply with an id and an outcome, an EngineEvent with its payload as JSON text, or
 * std::monostate for a line to ignore. Tables of literal lines fix the expected values. Event
 * payloads are also compared with a parse of the whole line made by the test itself, so a quicker
 * way of cutting out the payload must still agree with full parsing. The last test covers
 * responses that are not valid JSON, whose id is still recovered so that the request can fail.
 */
#include "engine/engine_message.hpp"

#include <gtest/gtest.h>

#include "core/outside_json.hpp"
#include "core/text.hpp"

namespace ruvovi::engine {
namespace {

TEST(EngineMessage, DecodesReplies) {
  struct Case {
    const char* line;
    std::string id;
    Result<Json> outcome;
  };
  // Only the boolean false makes a failure: a missing "success" (req-2) and the string "false"
  // (req-3) both count as success. A missing result reads as null. An empty error string is kept,
  // while a missing or non-string error gets the general message. A reply without a string id is
  // still a reply, with an empty id. Json{1} in braces is the array [1], unlike the number
  // Json(2).
  const Case cases[] = {
      {R"({"type":"response","id":"req-1","success":true,"result":{"a":1}})", "req-1",
       Json{{"a", 1}}},
      {R"({"type":"response","id":"req-2","result":[1]})", "req-2", Json{1}},
      {R"({"type":"response","id":"req-3","success":"false","result":2})", "req-3", Json(2)},
      {R"({"type":"response","id":"req-4","success":true})", "req-4", Json()},
      {R"({"type":"response","id":"req-5","success":false,"error":""})", "req-5", fail("")},
      {R"({"type":"response","id":"req-6","success":false})", "req-6", fail("Errore dell’agente")},
      {R"({"type":"response","id":"req-7","success":false,"error":{"m":1}})", "req-7",
       fail("Errore dell’agente")},
      {R"({"type":"response","id":8,"success":true,"result":1})", "", Json(1)},
      {"  {\"type\":\"response\",\"id\":\"req-9\",\"result\":\"x\"}\r", "req-9", Json("x")},
      {R"({"type":"response","success":false,"error":"boom"})", "", fail("boom")},
  };
  for (const auto& c : cases) {
    auto message = parse_engine_line(c.line);
    auto* reply = std::get_if<EngineReply>(&message);
    ASSERT_NE(reply, nullptr) << c.line;
    EXPECT_EQ(reply->id, c.id) << c.line;
    EXPECT_EQ(reply->outcome, c.outcome) << c.line;
  }
}

TEST(EngineMessage, DecodesEventsAndIgnoresTheRest) {
  auto event = parse_engine_line(R"({"type":"event","payload":{"k":"v"}})");
  ASSERT_TRUE(std::holds_alternative<EngineEvent>(event));
  EXPECT_EQ(std::get<EngineEvent>(event).payload_json, R"({"k":"v"})");

  // An event without a payload is not ignored; its payload text is "null".
  auto bare = parse_engine_line(R"({"type":"event"})");
  ASSERT_TRUE(std::holds_alternative<EngineEvent>(bare));
  EXPECT_EQ(std::get<EngineEvent>(bare).payload_json, "null");

  // The type is matched by exact case and must be a string. Text after the closing brace, or a
  // byte that is not UTF-8, spoils the whole line, even when what comes before it reads as an
  // event.
  for (const char* ignored :
       {"", "   ", "plain text", "[1,2]", R"({"type":"Event","payload":1})",
        R"({"type":"RESPONSE","id":"req-1"})", R"({"kind":"response"})", "{\"type\":\"event\"} x",
        "{\"type\":\"event\",\"payload\":\"\xff\"}", R"({"type":1})", "null"}) {
    EXPECT_TRUE(std::holds_alternative<std::monostate>(parse_engine_line(ignored))) << ignored;
  }
}

// Event lines as the engine writes them and as it never does: the payload the host
// passes on is the one the whole line's parsing gives, written with sorted keys.
TEST(EngineMessage, EventPayloadsAreWrittenAsTheWholeLineReadsThem) {
  // With the outer object around it, this payload nests exactly kOutsideJsonDepthLimit levels. The
  // last line of the table adds one more array, so the two lines stand on either side of the
  // limit.
  const std::string deep =
      std::string(kOutsideJsonDepthLimit - 1, '[') + std::string(kOutsideJsonDepthLimit - 1, ']');
  // These lines put a shortcut to the test: repeated keys, a second "type" after the payload,
  // extra keys, missing or surplus braces, a byte order mark, a broken UTF-8 sequence. The NUL
  // bytes are appended as characters to a std::string, since a plain C string would end at them.
  const std::string lines[] = {
      R"({"type":"event","payload":{"type":"sessionEvent","sessionKey":"k","event":{"z":[1,2.50,-0],"a":"\u00e9\n"}}})",
      R"({"type":"event","payload": {"b":1,"a":2,"b":3} })",
      R"({"type":"event","payload":"\ud83d x"})",
      R"({"type":"event","payload":null})",
      R"({"type":"event","payload":1,"payload":2})",
      R"({"type":"event","payload":{"a":1},"type":"response","id":"r"})",
      R"({"type":"event","payload":{"a":1},"extra":true})",
      R"({"type":"event","payload":{"a":1}}})",
      R"({"type":"event","payload":{"a":1})",
      R"({"type":"event","payload":})",
      std::string(R"({"type":"event","payload":1)") + '\0' + "}",
      std::string(R"({"type":"event","payload":{"a":1}})") + '\0' + "junk",
      R"({"type":"event","payload":)"
      "\xEF\xBB\xBF"
      R"(1})",
      "{\"type\":\"event\",\"payload\":\"\xC3\"}",
      "  {\"type\":\"event\",\"payload\":[1]}\r\n",
      R"({"type":"event","payload":)" + deep + "}",
      R"({"type":"event","payload":[)" + deep + "]}",
  };
  for (const auto& line : lines) {
    // Stays empty when the line does not parse or is no event. The parser must then give no event
    // either, though it may still give a reply.
    std::optional<std::string> expected;
    if (auto whole = parse_outside_json(trim_unicode(line))) {
      if (whole->is_object() && whole->value("type", "") == "event")
        expected = json_text(whole->value("payload", Json()));
    }
    auto message = parse_engine_line(line);
    auto* event = std::get_if<EngineEvent>(&message);
    EXPECT_EQ(event ? std::optional(event->payload_json) : std::nullopt, expected) << line;
  }
}

TEST(EngineMessage, ReadsHalfASurrogatePairAsReplacement) {
  struct Case {
    const char* text;  // a JSON string's body
    std::string read;
  };
  const Case cases[] = {
      {R"(\ud83d)", "\uFFFD"},
      {R"(\ude00)", "\uFFFD"},
      {R"(a\ud83d\ude00b)", "a\U0001F600b"},
      {R"(\ud83d\ud83d\ude00)", "\uFFFD\U0001F600"},
      {R"(\ude00\ud83d)", "\uFFFD\uFFFD"},
      {R"(\ud83dx)", "\uFFFDx"},
      {R"(\ud83d\n)", "\uFFFD\n"},
      {R"(\\ud83d)", "\\ud83d"},
      {R"(\"\ud83d)", "\"\uFFFD"},
      {R"(\uD83D)", "\uFFFD"},
      {R"(\u00e9)", "\u00e9"},
  };
  for (const auto& c : cases) {
    const std::string body = c.text;
    auto event = parse_engine_line(R"({"type":"event","payload":{"text":")" + body + R"("}})");
    ASSERT_TRUE(std::holds_alternative<EngineEvent>(event)) << c.text;
    // The event carries JSON text and has to be parsed again to compare the character, while a
    // reply's outcome is already a Json value.
    EXPECT_EQ(Json::parse(std::get<EngineEvent>(event).payload_json).at("text"), c.read) << c.text;
    auto reply = parse_engine_line(R"({"type":"response","id":"r","result":")" + body + R"("})");
    ASSERT_TRUE(std::holds_alternative<EngineReply>(reply)) << c.text;
    EXPECT_EQ(std::get<EngineReply>(reply).outcome, Json(c.read)) << c.text;
  }
}

TEST(EngineMessage, AnUnreadableResponseFailsItsOwnRequest) {
  struct Case {
    std::string line;
    std::string id;  // empty: nothing the host reads
  };
  // The id is recovered only if "type" and "id" stand at the top level of an object and are
  // written without escapes; their order and the spaces around them do not matter. An id inside
  // "result" or "payload", an object inside an array, and an id with a broken byte are not used,
  // because failing the wrong request would be worse than ignoring the line.
  const Case cases[] = {
      {"{\"type\":\"response\",\"id\":\"req-1\",\"success\":true,\"result\":\"\xff\"}", "req-1"},
      {"{\"id\":\"req-2\",\"result\":\"\xc3\", \"type\" : \"response\"}", "req-2"},
      {R"({"type":"response","id":"req-3","result":[1,2})", "req-3"},
      {R"({"type":"response","id":"req-4","result":"\u12"})", "req-4"},
      {R"({"type":"response","result":{"id":"inner"},"oops")", ""},
      {R"({"type":"event","id":"req-5","payload":)", ""},
      {R"({"type":"resp\u006fnse","id":"req-6",)", ""},
      {R"({"type":"response","id":"req\u002d7",)", ""},
      {R"([{"type":"response","id":"req-8"},)", ""},
      {"{\"type\":\"response\",\"id\":\"\xff\",", ""},
      {R"({"payload":{"type":"response","id":"req-9"},)", ""},
  };
  for (const auto& c : cases) {
    auto message = parse_engine_line(c.line);
    if (c.id.empty()) {
      EXPECT_TRUE(std::holds_alternative<std::monostate>(message)) << c.line;
      continue;
    }
    auto* reply = std::get_if<EngineReply>(&message);
    ASSERT_NE(reply, nullptr) << c.line;
    EXPECT_EQ(reply->id, c.id) << c.line;
    // The outcome is the fixed kUnreadableReply text, even where the line says "success":true.
    EXPECT_EQ(reply->outcome, Result<Json>(fail(kUnreadableReply))) << c.line;
  }
}

}  // namespace
}  // namespace ruvovi::engine
