/*
 * Looks up senders by slot name, all or nothing: one unknown name fails the call, and a repeated
 * name yields its sender twice.
 */
#include "calls/slot_senders.hpp"

namespace ruvovi::calls {

Result<std::vector<std::shared_ptr<rtc::RtpSender>>> lookup_slot_senders(
    const SlotSenders& slots, const std::vector<std::string>& names) {
  std::vector<std::shared_ptr<rtc::RtpSender>> found;
  for (const std::string& name : names) {
    auto it = slots.find(name);
    if (it == slots.end()) return fail("missing-media-sender");
    found.push_back(it->second);
  }
  return found;
}

}  // namespace ruvovi::calls
