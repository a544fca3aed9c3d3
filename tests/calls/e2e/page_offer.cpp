/*
 * Carries the page's SDP offer to the test peer and the peer's answer back to the page, and
 * returns a failure saying which side stayed silent, with the page's own error if it was the page.
 */
#include "e2e/page_offer.hpp"

namespace ruvovi::testing {

using namespace std::chrono_literals;

::testing::AssertionResult answer_page_offer(AppProcess& app, TestPeer& peer,
                                             const std::string& offer_report,
                                             const std::string& answer_scenario) {
  auto offer = app.report(offer_report, 30s);
  if (!offer) {
    return ::testing::AssertionFailure()
           << "no " << offer_report << ": " << app.report("error", 1s).value_or(Json()).dump();
  }
  peer.send({{"op", "open"}});
  peer.send({{"op", "answer"}, {"sdp", (*offer)["value"]}});
  auto answer = peer.wait_event("answer");
  if (!answer) return ::testing::AssertionFailure() << "the peer did not answer";
  // The dump escapes the SDP's line breaks, because a scenario must fit on one input line.
  app.run(answer_scenario + Json((*answer)["sdp"]).dump());
  return ::testing::AssertionSuccess();
}

}  // namespace ruvovi::testing
