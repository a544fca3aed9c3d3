#pragma once
// A sender's own statistics out of its connection's report: webrtcbin ignores the pad a
// request names and answers every stream of the connection.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <vector>

namespace ruvovi::rtc {

// The report without the RTP streams of other ssrcs and without received streams.
nlohmann::json sender_stats(const nlohmann::json& report,
                            const std::vector<std::uint32_t>& own_ssrcs);

}  // namespace ruvovi::rtc
