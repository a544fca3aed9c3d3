#pragma once
// A call with media flowing both ways, for the call benchmarks: a moving pattern and a tone of
// ours out through two slots on our offer, the peer's picture and tone back in its answer.
#include <memory>
#include <string>

#include "support/command_harness.hpp"
#include "support/synthetic_media.hpp"
#include "support/test_peer.hpp"

namespace ruvovi::calls {

class MediaCall {
 public:
  // `id`'s events on `channel`; connected, with frames decoded on both sides, or the reason
  // thrown.
  MediaCall(testing::CommandHarness& harness, testing::TestPeer& peer, const std::string& id,
            std::uint64_t channel);

 private:
  std::unique_ptr<testing::SyntheticFeed> picture_;
  std::unique_ptr<testing::SyntheticFeed> tone_;
};

}  // namespace ruvovi::calls
