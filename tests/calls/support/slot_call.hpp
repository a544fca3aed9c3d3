#pragma once
// One native peer publishing through send slots to the test peer, which answers our offer.
#include <string>

#include "support/command_harness.hpp"
#include "support/test_peer.hpp"

namespace ruvovi::testing {

class SlotCall {
 public:
  // Opens the native peer `id` (with playout unless data only) and the test peer's connection.
  SlotCall(CommandHarness& harness, TestPeer& peer, std::string id, bool data_only = true);

  Result<Json> slots(Json list);
  Result<Json> replace(const std::string& slot, Json track);
  // Our offer, gathered, answered by the peer and applied.
  bool negotiate();

 private:
  CommandHarness& harness_;
  TestPeer& peer_;
  std::string id_;
};

}  // namespace ruvovi::testing
