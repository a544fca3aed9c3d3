#pragma once
// The wait until every named send slot has sent media.
#include <asio/awaitable.hpp>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "calls/native_calls.hpp"
#include "calls/rtc/rtp_sender.hpp"
#include "calls/rtc/types.hpp"
#include "core/json.hpp"
#include "core/result.hpp"

namespace ruvovi::calls {

struct OutboundLimits {
  std::chrono::steady_clock::duration limit = std::chrono::seconds(10);
  std::chrono::steady_clock::duration pause = std::chrono::milliseconds(25);
};

// Starts the request for one sender's own statistics; it reads the sender before it returns.
using SenderStatsRequest = std::function<void(const rtc::RtpSender&, rtc::Completion<Json>)>;

// Passes over the senders that have sent nothing yet until none is left, the peer closes
// ("native-peer-closed") or the limit passes ("Nessun pacchetto audio/video inviato alla
// chiamata"), which abandons the request or pause under way.
asio::awaitable<Result<void>> wait_until_sent(std::vector<std::shared_ptr<rtc::RtpSender>> pending,
                                              std::shared_ptr<std::atomic<bool>> closed,
                                              SenderStatsRequest request, OutboundLimits limits);

struct OutboundRequest {
  std::string id;
  std::vector<std::string> slots;
  OutboundLimits limits;
};

asio::awaitable<Result<void>> native_peer_wait_outbound(NativeCalls& calls,
                                                        OutboundRequest request);

}  // namespace ruvovi::calls
