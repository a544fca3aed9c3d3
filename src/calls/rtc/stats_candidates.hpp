#pragma once
// webrtcbin 1.22 labels each end of a candidate pair with the other end's type: each candidate a
// pair names is labelled again by the end of the pair that names it.
#include <nlohmann/json.hpp>

namespace ruvovi::rtc {

void label_candidates_by_pair(nlohmann::json& report);

}  // namespace ruvovi::rtc
