#include "calls/microphone_meter.hpp"

#include "calls/completion.hpp"
#include "calls/peer_events.hpp"
#include "calls/rtc/rtc_error.hpp"
#include "calls/sdp/candidates_in_sdp.hpp"
#include "calls/session_description.hpp"
#include "core/runtime.hpp"

namespace ruvovi::calls {
namespace {

std::string ended_text() {
  return rtc::rtc_error_text(rtc::RtcErrorKind::InvalidState, "The microphone meter ended.");
}

Result<std::shared_ptr<rtc::PeerConnection>> new_connection(rtc::PeerConnectionFactory& factory,
                                                            MeterConnections& made) {
  // No ICE servers; the two meet on loopback, which works with no network at all.
  rtc::Configuration configuration;
  configuration.loopback_only = true;
  RUVOVI_TRY(connection, factory.create_peer_connection(configuration));
  if (!made.adopt(connection)) return fail(ended_text());
  return connection;
}

// Starters of one WebRTC operation each, for `completed`.
std::function<void(rtc::Completion<rtc::SessionDescription>)> creating(
    rtc::PeerConnection& connection, bool offer) {
  return [&connection, offer](rtc::Completion<rtc::SessionDescription> done) {
    if (offer) {
      connection.create_offer(std::move(done));
    } else {
      connection.create_answer(std::move(done));
    }
  };
}

std::function<void(rtc::Completion<void>)> applying(rtc::PeerConnection& connection,
                                                    rtc::SessionDescription description,
                                                    bool local) {
  return [&connection, description = std::move(description), local](rtc::Completion<void> done) {
    if (local) {
      connection.set_local_description(description, std::move(done));
    } else {
      connection.set_remote_description(description, std::move(done));
    }
  };
}

// Polls without a limit of its own: the meter's set-up limit bounds it.
asio::awaitable<Result<void>> gathered(rtc::PeerConnection& connection,
                                       const MeterConnections& made) {
  while (connection.ice_gathering_state() != rtc::IceGatheringState::Complete) {
    if (made.ended()) co_return fail(ended_text());
    co_await Runtime::sleep(kMeterGatheringPoll);
  }
  co_return Result<void>{};
}

Result<rtc::SessionDescription> with_candidates(const rtc::SessionDescription& offer,
                                                GatheredCandidates& candidates) {
  const Sdp sdp = sdp_from_description(offer);
  std::lock_guard lock(candidates.mutex);
  return description_from_sdp(add_candidates_to_sdp(sdp, candidates.list));
}

// An offer or answer created and applied on its own side, once that side has gathered.
asio::awaitable<Result<rtc::SessionDescription>> described_and_gathered(
    rtc::PeerConnection& connection, bool offer, const MeterConnections& made) {
  auto create = creating(connection, offer);
  RUVOVI_CO_TRY(description, co_await completed<rtc::SessionDescription>(create));
  auto apply = applying(connection, description, true);
  Result<void> step = co_await completed<void>(apply);
  if (step) step = co_await gathered(connection, made);
  if (!step) co_return fail(std::move(step).error());
  co_return description;
}

// The sending side's offer, with its candidates, applied on both sides. The track's own
// transceiver is its only section: nothing more is offered to receive.
asio::awaitable<Result<void>> offer_to_receiver(MicrophoneMeter& meter,
                                                GatheredCandidates& candidates,
                                                const MeterConnections& made) {
  RUVOVI_CO_TRY(offer, co_await described_and_gathered(*meter.sending, true, made));
  RUVOVI_CO_TRY(complete_offer, with_candidates(offer, candidates));
  auto take_offer = applying(*meter.receiving, complete_offer, false);
  co_return co_await completed<void>(take_offer);
}

// The receiving side's answer, once its candidates are in it, applied on both sides.
asio::awaitable<Result<void>> answer_to_sender(MicrophoneMeter& meter,
                                               const MeterConnections& made) {
  auto answer = co_await described_and_gathered(*meter.receiving, false, made);
  if (!answer) co_return fail(std::move(answer).error());
  std::optional<rtc::SessionDescription> current = meter.receiving->current_local_description();
  if (!current) co_return fail("missing-meter-answer");
  auto take_answer = applying(*meter.sending, *current, false);
  co_return co_await completed<void>(take_answer);
}

}  // namespace

bool MeterConnections::adopt(const std::shared_ptr<rtc::PeerConnection>& connection) {
  {
    std::lock_guard lock(mutex_);
    if (!ended_) {
      made_.push_back(connection);
      return true;
    }
  }
  connection->close();
  return false;
}

void MeterConnections::end() {
  std::vector<std::weak_ptr<rtc::PeerConnection>> made;
  {
    std::lock_guard lock(mutex_);
    ended_ = true;
    made.swap(made_);
  }
  for (const auto& weak : made) {
    if (auto connection = weak.lock()) connection->close();
  }
}

bool MeterConnections::ended() const {
  std::lock_guard lock(mutex_);
  return ended_;
}

asio::awaitable<Result<MicrophoneMeter>> open_microphone_meter(
    std::shared_ptr<rtc::PeerConnectionFactory> factory, std::shared_ptr<rtc::MediaTrack> track,
    std::shared_ptr<MeterConnections> made) {
  MicrophoneMeter meter;
  RUVOVI_CO_TRY(sending, new_connection(*factory, *made));
  meter.sending = std::move(sending);
  RUVOVI_CO_TRY(receiving, new_connection(*factory, *made));
  meter.receiving = std::move(receiving);
  // Never played out.
  meter.receiving->set_on_track(
      [](const rtc::RemoteTrack& received) { received.track->set_enabled(false); });
  RUVOVI_CO_TRY(sender, meter.sending->add_track(std::move(track), std::string(kMeterStreamId)));
  sender.reset();
  auto candidates = std::make_shared<GatheredCandidates>();
  meter.sending->set_on_ice_candidate([candidates](const rtc::IceCandidate& local) {
    std::lock_guard lock(candidates->mutex);
    candidates->list.push_back(Candidate{local.candidate, local.sdp_mid, local.sdp_mline_index});
  });

  Result<void> exchanged = co_await offer_to_receiver(meter, *candidates, *made);
  if (exchanged) exchanged = co_await answer_to_sender(meter, *made);
  if (!exchanged) co_return fail(std::move(exchanged.error()));
  co_return meter;
}

}  // namespace ruvovi::calls
