#pragma once
// Send slots looked up by name.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "calls/rtc/rtp_sender.hpp"
#include "core/result.hpp"

namespace ruvovi::calls {

using SlotSenders = std::map<std::string, std::shared_ptr<rtc::RtpSender>>;

// The senders of `names` in their order; "missing-media-sender" at the first undeclared name.
Result<std::vector<std::shared_ptr<rtc::RtpSender>>> lookup_slot_senders(
    const SlotSenders& slots, const std::vector<std::string>& names);

}  // namespace ruvovi::calls
