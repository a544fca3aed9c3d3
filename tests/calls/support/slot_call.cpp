#include "support/slot_call.hpp"

#include <gtest/gtest.h>

namespace ruvovi::testing {

std::optional<std::string> negotiate_offer(
    CommandHarness& harness, TestPeer& peer, const std::string& id,
    const std::function<std::string(std::string)>& edit_answer) {
  auto offer =
      harness.invoke("native_peer_sdp", {{"id", id}, {"operation", "offer"}, {"gather", true}});
  if (!offer) {
    ADD_FAILURE() << offer.error();
    return std::nullopt;
  }
  peer.send({{"op", "answer"}, {"sdp", (*offer)["sdp"]}});
  auto answer = peer.wait_event("answer");
  if (!answer) {
    ADD_FAILURE() << "the peer gave no answer";
    return std::nullopt;
  }
  std::string text = (*answer)["sdp"];
  if (edit_answer) text = edit_answer(std::move(text));
  auto applied = harness.invoke("native_peer_sdp", {{"id", id},
                                                    {"operation", "remote"},
                                                    {"sdp", {{"type", "answer"}, {"sdp", text}}},
                                                    {"gather", false}});
  if (!applied) {
    ADD_FAILURE() << applied.error();
    return std::nullopt;
  }
  return (*offer)["sdp"].get<std::string>();
}

SlotCall::SlotCall(CommandHarness& harness, TestPeer& peer, std::string id, bool data_only)
    : harness_(harness), peer_(peer), id_(std::move(id)) {
  auto opened = harness_.invoke("native_peer_open", {{"id", id_},
                                                     {"iceServers", Json::array()},
                                                     {"dataOnly", data_only},
                                                     {"events", CommandHarness::channel_arg(1)}});
  if (!opened) ADD_FAILURE() << opened.error();
  peer_.send({{"op", "open"}});
}

Result<Json> SlotCall::slots(Json list) {
  return harness_.invoke("native_peer_slots",
                         {{"id", id_}, {"slots", std::move(list)}, {"sendOnly", false}});
}

Result<Json> SlotCall::replace(const std::string& slot, Json track) {
  return harness_.invoke("native_peer_replace",
                         {{"id", id_}, {"slot", slot}, {"trackId", std::move(track)}});
}

bool SlotCall::negotiate() { return negotiate_offer(harness_, peer_, id_).has_value(); }

}  // namespace ruvovi::testing
