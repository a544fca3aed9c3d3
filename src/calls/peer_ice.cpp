#include "calls/peer_ice.hpp"

#include "calls/completion.hpp"
#include "calls/native_peer.hpp"

namespace ruvovi::calls {

rtc::IceCandidate ice_candidate_of(const Candidate& candidate) {
  return {candidate.candidate, candidate.sdp_mid.value_or(""),
          candidate.sdp_mline_index.value_or(0)};
}

asio::awaitable<Result<void>> native_peer_ice(NativeCalls& calls, std::string id,
                                              Candidate candidate) {
  auto found = get_open_peer(calls, id);
  if (!found) co_return fail(std::move(found.error()));
  std::shared_ptr<NativePeer> peer = std::move(*found);
  auto guard = co_await peer->op_lock.lock();
  const rtc::IceCandidate given = ice_candidate_of(candidate);
  auto add = [&](rtc::Completion<void> done) {
    peer->connection->add_ice_candidate(given, std::move(done));
  };
  Result<void> added = co_await completed<void>(add);
  co_return added;
}

}  // namespace ruvovi::calls
