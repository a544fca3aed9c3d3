/*
 * Narrows a connection's statistics report to one sender: objects for sent streams stay only if
 * their ssrc is in the given list, objects for received streams go, and everything else, codecs
 * and candidates for instance, is copied unchanged in its order.
 */
#include "calls/rtc/sender_stats.hpp"

#include <algorithm>
#include <string>

namespace ruvovi::rtc {
namespace {

bool is_sent_stream(const std::string& type) {
  // The remote-inbound-rtp object is the peer's account of a stream we send, so it carries our
  // ssrc.
  return type == "outbound-rtp" || type == "remote-inbound-rtp";
}

bool is_received_stream(const std::string& type) {
  return type == "inbound-rtp" || type == "remote-outbound-rtp";
}

bool has_own_ssrc(const nlohmann::json& object, const std::vector<std::uint32_t>& own_ssrcs) {
  const auto ssrc = object.find("ssrc");
  if (ssrc == object.end() || !ssrc->is_number_unsigned()) return false;
  return std::find(own_ssrcs.begin(), own_ssrcs.end(), ssrc->get<std::uint64_t>()) !=
         own_ssrcs.end();
}

}  // namespace

nlohmann::json sender_stats(const nlohmann::json& report,
                            const std::vector<std::uint32_t>& own_ssrcs) {
  nlohmann::json own = nlohmann::json::array();
  for (const nlohmann::json& object : report) {
    const std::string type = object.value("type", "");
    if (is_received_stream(type)) continue;
    if (is_sent_stream(type) && !has_own_ssrc(object, own_ssrcs)) continue;
    own.push_back(object);
  }
  return own;
}

}  // namespace ruvovi::rtc
