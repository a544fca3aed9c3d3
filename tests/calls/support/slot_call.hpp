#pragma once
// One native peer publishing through send slots to the test peer, which answers our offer.
#include <functional>
#include <optional>
#include <string>

#include "support/command_harness.hpp"
#include "support/test_peer.hpp"

namespace ruvovi::testing {

// The native peer `id`'s offer, gathered, answered by the peer and applied (rewritten by
// `edit_answer` first, if given); the offer's text.
std::optional<std::string> negotiate_offer(
    CommandHarness& harness, TestPeer& peer, const std::string& id,
    const std::function<std::string(std::string)>& edit_answer = {});

class SlotCall {
 public:
  // Opens the native peer `id` (with playout unless data only) and the test peer's connection.
  SlotCall(CommandHarness& harness, TestPeer& peer, std::string id, bool data_only = true);

  Result<Json> slots(Json list);
  Result<Json> replace(const std::string& slot, Json track);
  // negotiate_offer for this call.
  bool negotiate();

 private:
  CommandHarness& harness_;
  TestPeer& peer_;
  std::string id_;
};

}  // namespace ruvovi::testing
