#pragma once
// Header-extension ids that the forwarding unit can rely on: four fixed ids, and an id per
// other extension that stays the same for the life of the peer.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace ruvovi::calls {

inline constexpr std::string_view kTransportWideCcUri =
    "http://www.ietf.org/id/draft-holmer-rmcat-transport-wide-cc-extensions-01";
inline constexpr std::string_view kSdesMidUri = "urn:ietf:params:rtp-hdrext:sdes:mid";
inline constexpr std::string_view kEncryptUri = "urn:ietf:params:rtp-hdrext:encrypt";

// Extension key (the URI, or "<encrypt URI> <URI>" for an encrypted one) to its dynamic id.
using ExtensionIds = std::map<std::string, std::uint8_t, std::less<>>;

// Rewrites every "a=extmap:" line of an offer with the chosen id; the rest of the text is kept
// byte for byte. Keys added before a failure stay in `ids`.
Result<std::string> rewrite_sfu_header_extensions(ExtensionIds& ids, std::string_view sdp);

}  // namespace ruvovi::calls
