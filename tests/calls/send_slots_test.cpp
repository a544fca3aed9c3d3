// Which transceivers a stop designates and what it removes, over a fake transceiver list.
#include "calls/send_slots.hpp"

#include <gtest/gtest.h>

#include <map>
#include <memory>

#include "calls/slot.hpp"

namespace ruvovi::calls {
namespace {

using rtc::TransceiverDirection;
// A slot's transceiver is looked up among the sending ones. SendRecv and SendOnly qualify; the
// table shows Inactive and RecvOnly being passed over even when they carry the wanted track.
constexpr auto kSendRecv = TransceiverDirection::SendRecv;
constexpr auto kSendOnly = TransceiverDirection::SendOnly;
constexpr auto kRecvOnly = TransceiverDirection::RecvOnly;
constexpr auto kInactive = TransceiverDirection::Inactive;

// Stands in for a real sender as the map's value type; the slot functions ask it for its track id,
// and nullopt means a sender with no track.
struct FakeSender {
  std::optional<std::string> track;
  std::optional<std::string> track_id() const { return track; }
};
using FakeSlots = std::map<std::string, std::shared_ptr<FakeSender>>;

// The map sorts by name whatever order the list has, and a repeated name keeps its last track.
// FakeSender has no constructor, so building it through make_shared relies on C++20 parenthesised
// aggregate initialisation.
FakeSlots slots_of(std::initializer_list<std::pair<std::string, std::optional<std::string>>> list) {
  FakeSlots slots;
  for (const auto& [name, track] : list) slots[name] = std::make_shared<FakeSender>(track);
  return slots;
}

// The rows below fill this by position, so a new field belongs at the end with a default, as
// refused_at has; anywhere else it shifts the values of each row.
struct StopCase {
  const char* what;
  std::vector<SlotTransceiver> transceivers;
  FakeSlots slots;
  std::vector<std::string> names;
  std::vector<std::string> mids;
  // Mids of the stopped transceivers in transceiver order, or the error the whole call ends with.
  Result<std::vector<std::string>> answer;
  // Indexes into transceivers. This can be longer than the answer, since a transceiver with an
  // absent or empty mid is stopped but has nothing to report.
  std::vector<std::size_t> stopped;  // positions
  // Must be listed in alphabetical order, because it is compared with the map's iteration order.
  std::vector<std::string> slots_left;
  std::optional<std::size_t> refused_at = std::nullopt;  // the fake refuses this stop
};

// Mid and position coincide here ("1" is at position 1), so rows that must tell them apart bring
// their own list. The third entry has no track and can be reached by mid only.
const std::vector<SlotTransceiver> kCall = {
    {"0", kSendRecv, "cam"}, {"1", kSendOnly, "mic"}, {"2", kRecvOnly, std::nullopt}};

TEST(StopSlotTransceivers, CaseTable) {
  // Names and mids are all resolved before the first stop: {"camera", "nope"} fails with nothing
  // stopped and both slots kept, although "camera" alone would succeed. Slots are removed by
  // track, not by name. In the two-slot row, naming "b" leads to track "cam"; position 0 is
  // inactive, so position 1 is stopped, position 2 is left alone, and both "a" and "b" go. A
  // transceiver designated twice, by slot and by mid, is stopped once.
  const std::vector<StopCase> cases = {
      {"nothing named",
       kCall,
       slots_of({{"camera", "cam"}}),
       {},
       {},
       std::vector<std::string>{},
       {},
       {"camera"}},
      {"by slot",
       kCall,
       slots_of({{"camera", "cam"}, {"mic", "mic"}}),
       {"camera"},
       {},
       std::vector<std::string>{"0"},
       {0},
       {"mic"}},
      {"by mid",
       kCall,
       slots_of({{"camera", "cam"}, {"mic", "mic"}}),
       {},
       {"1"},
       std::vector<std::string>{"1"},
       {1},
       {"camera"}},
      {"slot and mid of one transceiver",
       kCall,
       slots_of({{"camera", "cam"}}),
       {"camera"},
       {"0"},
       std::vector<std::string>{"0"},
       {0},
       {}},
      {"answer in transceiver order",
       kCall,
       slots_of({{"camera", "cam"}, {"mic", "mic"}}),
       {"mic"},
       {"0"},
       std::vector<std::string>{"0", "1"},
       {0, 1},
       {}},
      {"two slots on one track: first sending transceiver, both slots",
       {{"0", kInactive, "cam"}, {"1", kSendRecv, "cam"}, {"2", kSendOnly, "cam"}},
       slots_of({{"a", "cam"}, {"b", "cam"}, {"other", "mic"}}),
       {"b"},
       {},
       std::vector<std::string>{"1"},
       {1},
       {"other"}},
      {"receive-only by mid removes no slot",
       kCall,
       slots_of({{"camera", "cam"}}),
       {},
       {"2"},
       std::vector<std::string>{"2"},
       {2},
       {"camera"}},
      {"never negotiated: stopped, slots removed, no mid",
       {{std::nullopt, kSendRecv, "cam"}, {"", kSendOnly, "mic"}},
       slots_of({{"camera", "cam"}, {"mic", "mic"}}),
       {"camera", "mic"},
       {},
       std::vector<std::string>{},
       {0, 1},
       {}},
      {"an empty mid matches no text",
       {{"", kSendRecv, "cam"}},
       slots_of({}),
       {},
       {""},
       fail("missing-media-transceiver"),
       {},
       {}},
      {"one unknown name among valid ones",
       kCall,
       slots_of({{"camera", "cam"}, {"mic", "mic"}}),
       {"camera", "nope"},
       {},
       fail("missing-media-sender"),
       {},
       {"camera", "mic"}},
      {"a slot without a track",
       kCall,
       slots_of({{"camera", "cam"}, {"empty", std::nullopt}}),
       {"camera", "empty"},
       {},
       fail("missing-media-track"),
       {},
       {"camera", "empty"}},
      {"no sending transceiver carries the track",
       {{"0", kRecvOnly, "cam"}},
       slots_of({{"camera", "cam"}}),
       {"camera"},
       {},
       fail("missing-media-transceiver"),
       {},
       {"camera"}},
      {"unknown mid",
       kCall,
       slots_of({{"camera", "cam"}}),
       {"camera"},
       {"9"},
       fail("missing-media-transceiver"),
       {},
       {"camera"}},
      {"no transceivers at all",
       {},
       slots_of({}),
       {},
       {"0"},
       fail("missing-media-transceiver"),
       {},
       {}},
      {"a refused stop keeps what was done before it",
       kCall,
       slots_of({{"camera", "cam"}, {"mic", "mic"}}),
       {"camera", "mic"},
       {},
       fail("an RtcError occurred: InvalidState - refused"),
       {0},
       {"mic"},
       1},
  };
  for (const StopCase& c : cases) {
    SCOPED_TRACE(c.what);
    // The call erases from the map it is given, so it works on a copy and the const case stays
    // intact. The copy shares the senders, which is harmless as only map entries change.
    FakeSlots slots = c.slots;
    std::vector<std::size_t> stopped;
    auto answer = stop_slot_transceivers(
        c.transceivers, slots, c.names, c.mids, [&](std::size_t position) -> Result<void> {
          // An empty refused_at equals no position, so nothing is refused by default. With
          // refused_at 1, position 0 is recorded and "camera" removed; position 1 then returns
          // before it is recorded, which leaves stopped at {0} and "mic" in the map.
          if (c.refused_at == position) {
            return fail("an RtcError occurred: InvalidState - refused");
          }
          stopped.push_back(position);
          return {};
        });
    EXPECT_EQ(answer, c.answer);
    EXPECT_EQ(stopped, c.stopped);
    std::vector<std::string> left;
    for (const auto& [name, sender] : slots) left.push_back(name);
    EXPECT_EQ(left, c.slots_left);
  }
}

TEST(FindSlotByTrackId, YieldsEverySlotOfTheTrackAndNothingForNone) {
  const FakeSlots slots = slots_of({{"a", "cam"}, {"b", std::nullopt}, {"c", "cam"}, {"d", "mic"}});
  // Matches come back in the map's key order, and the comparison is case-sensitive, as the next
  // check shows.
  EXPECT_EQ(find_slot_by_track_id(slots, "cam"), (std::vector<std::string>{"a", "c"}));
  EXPECT_EQ(find_slot_by_track_id(slots, "CAM"), std::vector<std::string>{});
  // Slot "b" has no track either, yet two absent ids do not count as a match.
  EXPECT_EQ(find_slot_by_track_id(slots, std::nullopt), std::vector<std::string>{});
}

TEST(SlotRecord, ObjectAndArrayForms) {
  struct Row {
    Json value;
    // Slot, kind and track id in that order, or the exact error text; the std::tie below has to
    // list the fields the same way.
    Result<std::tuple<std::string, std::string, std::optional<std::string>>> want;
  };
  // The object form ignores unknown keys and treats a missing trackId like a null one. The array
  // form is stricter: it needs all three elements, so "no track" has to be written as an explicit
  // null and two elements are an error.
  const Row rows[] = {
      {{{"slot", "cam"}, {"kind", "video"}, {"trackId", "t1"}, {"extra", 1}},
       std::tuple{"cam", "video", std::optional<std::string>("t1")}},
      {{{"slot", "cam"}, {"kind", "video"}}, std::tuple{"cam", "video", std::nullopt}},
      {{{"slot", "cam"}, {"kind", "video"}, {"trackId", nullptr}},
       std::tuple{"cam", "video", std::nullopt}},
      {Json::array({"mic", "audio", nullptr}), std::tuple{"mic", "audio", std::nullopt}},
      {Json::array({"mic", "audio"}),
       fail("invalid length 2, expected struct Slot with 3 elements")},
      {Json("slot"), fail("invalid type: string \"slot\", expected struct Slot")},
      {{{"kind", "video"}}, fail("missing field `slot`")},
      {{{"slot", "cam"}, {"kind", 3}}, fail("invalid type: integer `3`, expected a string")},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.value.dump());
    auto decoded = ArgDecoder<Slot>::decode(row.value);
    if (!row.want) {
      ASSERT_FALSE(decoded.has_value());
      EXPECT_EQ(decoded.error(), row.want.error());
      // A failed decode holds no value, so the field comparison below must not be reached.
      continue;
    }
    ASSERT_TRUE(decoded.has_value()) << decoded.error();
    EXPECT_EQ(std::tie(decoded->slot, decoded->kind, decoded->track_id), *row.want);
  }
}

}  // namespace
}  // namespace ruvovi::calls
