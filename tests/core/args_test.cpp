/*
 * Pins down how command arguments are decoded and the exact wording of the errors. Most tests
 * build an Args from a command name and a payload, read a key as some type, and compare the value
 * or the error text. Args puts the key and the command in front of an error, while variant_index
 * and the record decoder return the bare reason. The Sdp record at the end shows how a type of
 * one's own is plugged in through ArgDecoder.
 */
#include "core/args.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string_view>

namespace ruvovi {
namespace {

// One JSON value that is not a string, with the full error expected for it.
struct TextCase {
  const char* name;
  Json value;
  const char* expected_error;
};

// Scalars are quoted in the error with their value, while arrays and objects are named by kind
// alone. A whole float keeps its fraction, 2.0 and not 2, so it can be told from an integer.
TEST(ArgsTest, RequiredTextRejectsEveryOtherKindWithTheReaderText) {
  const std::vector<TextCase> cases = {
      {"null", nullptr,
       "invalid args `cwd` for command `detect_project_run`: invalid type: null, expected a "
       "string"},
      {"bool", true,
       "invalid args `cwd` for command `detect_project_run`: invalid type: boolean `true`, "
       "expected a string"},
      {"integer", 5,
       "invalid args `cwd` for command `detect_project_run`: invalid type: integer `5`, expected a "
       "string"},
      {"negative", -12,
       "invalid args `cwd` for command `detect_project_run`: invalid type: integer `-12`, expected "
       "a string"},
      {"float", 1.5,
       "invalid args `cwd` for command `detect_project_run`: invalid type: floating point `1.5`, "
       "expected a string"},
      {"whole float", 2.0,
       "invalid args `cwd` for command `detect_project_run`: invalid type: floating point `2.0`, "
       "expected a string"},
      {"array", Json::array({1}),
       "invalid args `cwd` for command `detect_project_run`: invalid type: sequence, expected a "
       "string"},
      {"object", Json::object({{"a", 1}}),
       "invalid args `cwd` for command `detect_project_run`: invalid type: map, expected a string"},
  };
  for (const auto& c : cases) {
    Args args("detect_project_run", Json{{"cwd", c.value}});
    auto got = args.required<std::string>("cwd");
    // Stops the test on an unexpected success, because the next line reads the error.
    ASSERT_FALSE(got) << c.name;
    EXPECT_EQ(got.error(), c.expected_error) << c.name;
  }
}

TEST(ArgsTest, MissingKeyAndNonObjectPayloadsAndBytes) {
  const std::string missing =
      "invalid args `cwd` for command `detect_project_run`: command detect_project_run missing "
      "required key cwd";
  // Keys are case-sensitive, so "Cwd" does not stand in for "cwd". A payload that is not an object
  // gives the same text as an object without the key.
  for (Json payload :
       {Json::object(), Json{{"Cwd", "x"}}, Json::array({"x"}), Json("x"), Json(nullptr)}) {
    Args args("detect_project_run", payload);
    auto got = args.required<std::string>("cwd");
    ASSERT_FALSE(got) << payload.dump();
    EXPECT_EQ(got.error(), missing);
  }
  // Raw bytes have no keys at all, so here even an optional read is an error and not simply an
  // absent value.
  Args bytes("detect_project_run", Bytes{1, 2, 3});
  EXPECT_EQ(bytes.optional<std::string>("cwd").error(),
            "invalid args `cwd` for command `detect_project_run`: command detect_project_run "
            "expected a value for "
            "key cwd but the IPC call used a bytes payload");
}

TEST(ArgsTest, OptionalAbsentOrNullHasNoValueAndTextsKeepTheirBytes) {
  // Null and a missing key both read as no value, but an empty string is a value, and surrounding
  // spaces are kept.
  Args args("c", Json{{"a", nullptr}, {"b", ""}, {"c", "  x\u00e8 "}});
  EXPECT_EQ(args.optional<std::string>("a").value(), std::nullopt);
  EXPECT_EQ(args.optional<std::string>("missing").value(), std::nullopt);
  EXPECT_EQ(args.optional<std::string>("b").value(), std::optional<std::string>(""));
  EXPECT_EQ(args.required<std::string>("c").value(), "  x\u00e8 ");
  // Asked for as plain Json, null is accepted, although a required string rejects it.
  EXPECT_EQ(args.required<Json>("a").value(), Json(nullptr));
}

TEST(ArgsTest, StringFoundTextEscapesQuotesBackslashesAndControls) {
  Args args("c", Json{{"flag", "a\"b\\c\nd\x01"}});
  EXPECT_EQ(args.required<bool>("flag").error(),
            "invalid args `flag` for command `c`: invalid type: string \"a\\\"b\\\\c\\nd\\u{1}\", "
            "expected a boolean");
}

TEST(ArgsTest, UnsignedWidthsReportRangeAsInvalidValue) {
  // The wording depends on what is wrong. 70000 and -1 are integers outside 0 to 65535 and give
  // "invalid value"; 1.5 is not an integer at all and gives "invalid type".
  Args args("terminal_open", Json{{"ok", 80}, {"big", 70000}, {"neg", -1}, {"frac", 1.5}});
  EXPECT_EQ(args.required<std::uint16_t>("ok").value(), 80);
  EXPECT_EQ(args.required<std::uint16_t>("big").error(),
            "invalid args `big` for command `terminal_open`: invalid value: integer `70000`, "
            "expected u16");
  EXPECT_EQ(
      args.required<std::uint16_t>("neg").error(),
      "invalid args `neg` for command `terminal_open`: invalid value: integer `-1`, expected u16");
  EXPECT_EQ(args.required<Usize>("frac").error(),
            "invalid args `frac` for command `terminal_open`: invalid type: floating point `1.5`, "
            "expected usize");
}

// The result is the position in the list, so "tasks" gives 2; names must match in case. The
// error's wording follows the length of the list: one name stands alone, two are joined by "or",
// and three are listed after "one of".
TEST(ArgsTest, UnitVariantsByNameOrTheUnknownVariantText) {
  constexpr std::array<std::string_view, 1> one = {"only"};
  constexpr std::array<std::string_view, 2> two = {"screen", "window"};
  constexpr std::array<std::string_view, 3> three = {"updates", "chat", "tasks"};
  EXPECT_EQ(variant_index("tasks", three).value(), 2u);
  EXPECT_EQ(variant_index("window", two).value(), 1u);
  EXPECT_EQ(variant_index("x", one).error(), "unknown variant `x`, expected `only`");
  EXPECT_EQ(variant_index("Screen", two).error(),
            "unknown variant `Screen`, expected `screen` or `window`");
  EXPECT_EQ(variant_index("", three).error(),
            "unknown variant ``, expected one of `updates`, `chat`, `tasks`");
}

TEST(ArgsTest, ListsAndChannels) {
  // The last argument is the label of the calling window, which a decoded channel carries along
  // with its id.
  Args args("c",
            Json{{"ids", {"a", "b"}},
                 {"bad", {"a", 1}},
                 {"events", "__RUVOVI_CHANNEL__:42"},
                 {"nope", "42"}},
            "main");
  EXPECT_EQ(args.required<std::vector<std::string>>("ids").value(),
            (std::vector<std::string>{"a", "b"}));
  // One bad element fails the whole list, and the error describes that element without giving its
  // position.
  EXPECT_EQ(args.required<std::vector<std::string>>("bad").error(),
            "invalid args `bad` for command `c`: invalid type: integer `1`, expected a string");
  // A channel arrives as text, a fixed prefix followed by its number. The bare "42" under "nope"
  // is refused for lack of the prefix.
  auto channel = args.required<IpcChannel>("events").value();
  EXPECT_EQ(channel.id, 42u);
  EXPECT_EQ(channel.window_label, "main");
  EXPECT_FALSE(args.required<IpcChannel>("nope"));
}

struct Sdp {
  std::string type;
  std::string sdp;
};

}  // namespace

// A specialization has to stand in a namespace that encloses the template, so the unnamed
// namespace is closed before it and opened again after it. It must also come before the test that
// first reads an Sdp.
template <>
struct ArgDecoder<Sdp> {
  static Result<Sdp> decode(const Json& value) {
    // The 2 is the number of fields. Each read below gives both a position, used when the record
    // comes as an array, and a name, used when it comes as an object.
    auto record = RecordReader::open(value, "Sdp", 2);
    if (!record) return fail(record.error());
    auto type = record->required<std::string>(0, "type");
    // Returns at the first bad field, so an error tells of one problem at a time.
    if (!type) return fail(type.error());
    auto sdp = record->required<std::string>(1, "sdp");
    if (!sdp) return fail(sdp.error());
    return Sdp{*type, *sdp};
  }
};

namespace {

TEST(ArgsTest, RecordsFromObjectsOrArrays) {
  struct Case {
    Json value;
    const char* error;  // nullptr: accepted
  };
  // An object that lacks a field is told which one, while an array that is too short or too long
  // is told its length. A field of the wrong type gives the plain string error without the field's
  // name.
  const std::vector<Case> cases = {
      {Json{{"type", "offer"}, {"sdp", "v=0"}}, nullptr},
      {Json::array({"offer", "v=0"}), nullptr},
      {Json{{"type", "offer"}}, "missing field `sdp`"},
      {Json::array({"offer"}), "invalid length 1, expected struct Sdp with 2 elements"},
      {Json::array({"a", "b", "c"}), "invalid length 3, expected fewer elements in array"},
      {Json("offer"), "invalid type: string \"offer\", expected struct Sdp"},
      {Json{{"type", 1}, {"sdp", "v=0"}}, "invalid type: integer `1`, expected a string"},
  };
  for (const auto& c : cases) {
    Args args("native_peer_sdp", Json{{"sdp", c.value}});
    auto got = args.required<Sdp>("sdp");
    if (!c.error) {
      // Must stop here on failure, because the next line reads through the result.
      ASSERT_TRUE(got) << c.value.dump();
      EXPECT_EQ(got->type, "offer");
    } else {
      ASSERT_FALSE(got) << c.value.dump();
      EXPECT_EQ(got.error(),
                std::string("invalid args `sdp` for command `native_peer_sdp`: ") + c.error);
    }
  }
}

}  // namespace
}  // namespace ruvovi
