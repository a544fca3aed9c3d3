#include "calls/signalling.hpp"

#include <gtest/gtest.h>

#include "calls/peer_events.hpp"

namespace ruvovi::calls {
namespace {

template <class T>
std::string refusal(const Json& value) {
  auto decoded = ArgDecoder<T>::decode(value);
  return decoded ? "accepted" : decoded.error();
}

TEST(IceConfigDecoding, ObjectAndArrayForms) {
  auto full = ArgDecoder<IceConfig>::decode(
      Json::parse(R"({"urls":["turn:10.0.0.1"],"username":"u","credential":"c","x":1})"));
  ASSERT_TRUE(full.has_value());
  EXPECT_EQ(full->urls, std::vector<std::string>{"turn:10.0.0.1"});
  EXPECT_EQ(full->username, "u");
  EXPECT_EQ(full->credential, "c");

  auto only_urls = ArgDecoder<IceConfig>::decode(Json::parse(R"({"urls":["stun:10.0.0.1"]})"));
  ASSERT_TRUE(only_urls.has_value());
  EXPECT_FALSE(only_urls->username.has_value());
  EXPECT_FALSE(only_urls->credential.has_value());

  auto array = ArgDecoder<IceConfig>::decode(Json::parse(R"([["stun:10.0.0.1"],null,null])"));
  ASSERT_TRUE(array.has_value());
  EXPECT_FALSE(array->username.has_value());
}

TEST(IceConfigDecoding, Refusals) {
  EXPECT_EQ(refusal<IceConfig>(Json::parse(R"({"urls":"stun:10.0.0.1"})")),
            "invalid type: string \"stun:10.0.0.1\", expected a sequence");
  EXPECT_EQ(refusal<IceConfig>(Json::parse(R"({"username":"u"})")), "missing field `urls`");
  EXPECT_EQ(refusal<IceConfig>(Json::parse(R"([["stun:10.0.0.1"],null])")),
            "invalid length 2, expected struct IceConfig with 3 elements");
  EXPECT_EQ(refusal<IceConfig>(Json(5)), "invalid type: integer `5`, expected struct IceConfig");
}

TEST(SdpAndCandidateDecoding, FormsAndRefusals) {
  auto sdp = ArgDecoder<Sdp>::decode(Json::parse(R"(["offer","v=0"])"));
  ASSERT_TRUE(sdp.has_value());
  EXPECT_EQ(sdp->type, "offer");
  EXPECT_EQ(refusal<Sdp>(Json::parse(R"(["offer"])")),
            "invalid length 1, expected struct Sdp with 2 elements");
  EXPECT_EQ(refusal<Sdp>(Json::parse(R"({"type":"offer"})")), "missing field `sdp`");

  auto candidate = ArgDecoder<Candidate>::decode(Json::parse(R"({"candidate":"candidate:1"})"));
  ASSERT_TRUE(candidate.has_value());
  EXPECT_FALSE(candidate->sdp_mid.has_value());
  EXPECT_FALSE(candidate->sdp_mline_index.has_value());
  auto indexed = ArgDecoder<Candidate>::decode(Json::parse(R"(["candidate:1","0",-2147483648])"));
  ASSERT_TRUE(indexed.has_value());
  EXPECT_EQ(indexed->sdp_mline_index, INT32_MIN);
  EXPECT_EQ(refusal<Candidate>(Json::parse(R"({"candidate":"c","sdpMLineIndex":2147483648})")),
            "invalid value: integer `2147483648`, expected i32");
  EXPECT_EQ(refusal<Candidate>(Json::parse(R"({"candidate":"c","sdpMLineIndex":1.5})")),
            "invalid type: floating point `1.5`, expected i32");
  EXPECT_EQ(refusal<Candidate>(Json::parse(R"(["c","0"])")),
            "invalid length 2, expected struct Candidate with 3 elements");
}

TEST(PeerEventJson, TypeFirstAndRecordsInOrder) {
  EXPECT_EQ(sdp_json({"answer", "v=0\r\n"}).dump(), R"({"type":"answer","sdp":"v=0\r\n"})");
  EXPECT_EQ(ice_event({"candidate:1 1 udp 1 10.0.0.1 9 typ host", "0", 0}).dump(),
            R"({"type":"ice","candidate":{"candidate":"candidate:1 1 udp 1 10.0.0.1 9 typ host",)"
            R"("sdpMid":"0","sdpMLineIndex":0}})");
  EXPECT_EQ(
      ice_event({"candidate:1", std::nullopt, std::nullopt}).dump(),
      R"({"type":"ice","candidate":{"candidate":"candidate:1","sdpMid":null,"sdpMLineIndex":null}})");
  EXPECT_EQ(connection_event(rtc::PeerConnectionState::Connected).dump(),
            R"({"type":"connection","state":"connected"})");
  EXPECT_EQ(data_state_event(rtc::DataChannelState::Closing).dump(),
            R"({"type":"dataState","state":"closing"})");
  EXPECT_EQ(data_message_event("ciao ✓").dump(), R"({"type":"dataMessage","text":"ciao ✓"})");
}

}  // namespace
}  // namespace ruvovi::calls
