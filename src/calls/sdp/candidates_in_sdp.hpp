#pragma once
// Writes gathered local candidates into a description, so a non-trickle answer carries them.
#include <span>

#include "calls/signalling.hpp"

namespace ruvovi::calls {

// Every line ends in "\r\n"; after each "a=mid:" line come the candidates of that mid, in list
// order. Candidates without a mid, or with a mid no section names, are left out.
Sdp add_candidates_to_sdp(const Sdp& description, std::span<const Candidate> candidates);

}  // namespace ruvovi::calls
