#include "calls/peer_sdp.hpp"

#include "calls/completion.hpp"
#include "calls/gathering_wait.hpp"
#include "calls/native_peer.hpp"
#include "calls/rtc/description_check.hpp"
#include "calls/sdp/candidates_in_sdp.hpp"
#include "calls/session_description.hpp"

namespace ruvovi::calls {
namespace {

// The forwarding unit's header-extension ids, for offers of an sfu peer.
Result<rtc::SessionDescription> rewritten_for_sfu(NativePeer& peer, rtc::SessionDescription offer) {
  if (!peer.extension_ids) return offer;
  Result<std::string> rewritten = [&] {
    std::lock_guard lock(peer.extension_ids->mutex);
    return rewrite_sfu_header_extensions(peer.extension_ids->ids, offer.sdp);
  }();
  if (!rewritten) return fail(std::move(rewritten.error()));
  if (auto checked = rtc::check_session_description(*rewritten); !checked) {
    return fail(std::move(checked.error()));
  }
  return rtc::SessionDescription{rtc::SdpType::Offer, std::move(*rewritten)};
}

asio::awaitable<Result<Answer>> local_description(NativePeer& peer, bool offer, bool gather) {
  auto create = [&](rtc::Completion<rtc::SessionDescription> done) {
    if (offer) {
      peer.connection->create_offer(std::move(done));
    } else {
      peer.connection->create_answer(std::move(done));
    }
  };
  Result<rtc::SessionDescription> created = co_await completed<rtc::SessionDescription>(create);
  if (!created) co_return fail(std::move(created.error()));
  if (offer) {
    created = rewritten_for_sfu(peer, std::move(*created));
    if (!created) co_return fail(std::move(created.error()));
  }
  Sdp result = sdp_from_description(*created);
  auto apply = [&](rtc::Completion<void> done) {
    peer.connection->set_local_description(*created, std::move(done));
  };
  Result<void> applied = co_await completed<void>(apply);
  if (!applied) co_return fail(std::move(applied.error()));
  if (!gather) co_return sdp_json(result);

  Result<void> gathered = co_await wait_for_gathering(peer);
  if (!gathered) co_return fail(std::move(gathered.error()));
  std::lock_guard lock(peer.gathered_candidates->mutex);
  if (peer.gathered_candidates->list.empty()) {
    co_return fail("Nessun candidato di rete disponibile per la chiamata");
  }
  co_return sdp_json(add_candidates_to_sdp(result, peer.gathered_candidates->list));
}

asio::awaitable<Result<Answer>> remote_description(NativePeer& peer,
                                                   const std::optional<Sdp>& sdp) {
  if (!sdp) co_return fail("missing-sdp");
  auto description = description_from_sdp(*sdp);
  if (!description) co_return fail(std::move(description.error()));
  auto apply = [&](rtc::Completion<void> done) {
    peer.connection->set_remote_description(*description, std::move(done));
  };
  Result<void> applied = co_await completed<void>(apply);
  if (!applied) co_return fail(std::move(applied.error()));
  co_return Json(nullptr);
}

}  // namespace

asio::awaitable<Result<Answer>> native_peer_sdp(NativeCalls& calls, PeerSdpRequest request) {
  auto found = get_open_peer(calls, request.id);
  if (!found) co_return fail(std::move(found.error()));
  std::shared_ptr<NativePeer> peer = std::move(*found);
  auto guard = co_await peer->op_lock.lock();
  if (peer->closed->load()) co_return fail("native-peer-closed");
  Result<Answer> answer = fail("invalid-sdp-operation");
  if (request.operation == "offer" || request.operation == "answer") {
    answer = co_await local_description(*peer, request.operation == "offer", request.gather);
  } else if (request.operation == "remote") {
    answer = co_await remote_description(*peer, request.sdp);
  }
  // A peer closed meanwhile fails its steps in several ways; they all mean this.
  if (peer->closed->load()) co_return fail("native-peer-closed");
  co_return answer;
}

}  // namespace ruvovi::calls
