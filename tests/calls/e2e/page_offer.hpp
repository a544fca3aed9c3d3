#pragma once
// The page's offer answered by the test peer: the offer the page reports, the peer's answer
// relayed back to the page as an "e2e-run" scenario.
#include <gtest/gtest.h>

#include <string>

#include "app/e2e/app_process.hpp"
#include "support/test_peer.hpp"

namespace ruvovi::testing {

// Waits for the page's report `offer_report` (the offer's SDP text), opens the peer, has it
// answer and runs "<answer_scenario><the answer's SDP as JSON>" in the page.
::testing::AssertionResult answer_page_offer(AppProcess& app, TestPeer& peer,
                                             const std::string& offer_report,
                                             const std::string& answer_scenario);

}  // namespace ruvovi::testing
