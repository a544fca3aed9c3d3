// The bitrate and outbound-wait commands on a peer's send slots, and the outbound wait itself
// with statistics the test scripts.
#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>
#include <map>

#include "calls/native_peer.hpp"
#include "calls/outbound_wait.hpp"
#include "support/command_harness.hpp"
#include "support/eventually.hpp"

namespace ruvovi::calls {
namespace {

using namespace std::chrono_literals;
using testing::CommandHarness;

// The exact error text when the time limit passes, expected both from the command and from
// wait_until_sent called directly.
constexpr const char* kNothingSent = "Nessun pacchetto audio/video inviato alla chiamata";

class PeerDelivery : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(harness.invoke("native_peer_open", {{"id", "call"},
                                                    {"iceServers", Json::array()},
                                                    {"dataOnly", true},
                                                    {"events", CommandHarness::channel_arg(1)}}));
    // The tests keep the peer record itself as well, because they put senders into it and watch
    // its operation lock, which no command offers.
    peer = *get_open_peer(*harness.calls, "call");
  }

  // Puts a sender straight into the peer's slot map, under the mutex that guards it, without any
  // media behind it. Declaring a slot again replaces its sender.
  std::shared_ptr<rtc::RtpSender> declare(const std::string& slot, std::size_t encodings = 1) {
    auto sender = std::make_shared<rtc::RtpSender>(encodings);
    std::lock_guard lock(peer->senders_mutex);
    peer->senders[slot] = sender;
    return sender;
  }

  // The cap is taken as Json and not as a number so that a test can also pass negative,
  // fractional, text and null values.
  Result<Json> bitrate(const Json& max, const std::string& degradation,
                       const std::string& slot = "camera") {
    return harness.invoke(
        "native_peer_bitrate",
        {{"id", "call"}, {"slot", slot}, {"maxBitrate", max}, {"degradation", degradation}});
  }

  CommandHarness harness;
  std::shared_ptr<NativePeer> peer;
};

TEST_F(PeerDelivery, BitrateCapsEveryEncodingAndSetsTheDegradation) {
  auto camera = declare("camera", 2);
  // Only the three exact lower-case names select a preference; "disabled", the empty text and a
  // different capitalisation all give Balanced. Each of those rows follows one that set another
  // preference, so a command that merely left the old value in place would be noticed.
  const std::pair<const char*, rtc::DegradationPreference> readback[] = {
      {"maintain-framerate", rtc::DegradationPreference::MaintainFramerate},
      {"maintain-resolution", rtc::DegradationPreference::MaintainResolution},
      {"balanced", rtc::DegradationPreference::Balanced},
      {"maintain-resolution", rtc::DegradationPreference::MaintainResolution},
      {"disabled", rtc::DegradationPreference::Balanced},
      {"maintain-framerate", rtc::DegradationPreference::MaintainFramerate},
      {"", rtc::DegradationPreference::Balanced},
      {"maintain-framerate", rtc::DegradationPreference::MaintainFramerate},
      {"Maintain-Framerate", rtc::DegradationPreference::Balanced},
  };
  std::uint64_t cap = 100'000;
  for (const auto& [text, preference] : readback) {
    // A new cap for each row, from 101000 to 109000, so a value left from the row before cannot
    // pass. Both encodings must carry it.
    cap += 1000;
    auto answered = bitrate(cap, text);
    ASSERT_TRUE(answered.has_value()) << answered.error();
    EXPECT_TRUE(answered->is_null());
    EXPECT_EQ(camera->get_parameters(), (rtc::RtpParameters{{{cap}, {cap}}, preference})) << text;
  }
  // Zero is stored as a cap of zero; it does not mean "no change" or remove the limit.
  ASSERT_TRUE(bitrate(0, "maintain-resolution"));
  EXPECT_EQ(camera->get_parameters(),
            (rtc::RtpParameters{{{0}, {0}}, rtc::DegradationPreference::MaintainResolution}));
  // The largest 64-bit value must come through the JSON arguments exactly, which a signed or
  // floating-point step on the way would spoil.
  ASSERT_TRUE(bitrate(UINT64_MAX, "balanced"));
  EXPECT_EQ(camera->get_parameters().encodings[1].max_bitrate_bps, UINT64_MAX);
}

TEST_F(PeerDelivery, BitrateRefusesOrIgnoresWithoutChangingAnything) {
  auto camera = declare("camera");
  ASSERT_TRUE(bitrate(250'000, "maintain-framerate"));
  const rtc::RtpParameters before = camera->get_parameters();

  // Only a non-negative integer is accepted. 1e3 equals 1000 but is written as a floating-point
  // number, so it is refused like 1.5.
  for (const Json& max : {Json(-1), Json(1.5), Json::parse("1e3"), Json("300000"), Json(nullptr)}) {
    // The refused calls ask for "balanced" while the camera holds MaintainFramerate, so a
    // preference applied before the cap was checked would show in the comparison with `before`.
    auto refused = bitrate(max, "balanced");
    ASSERT_FALSE(refused.has_value()) << max;
    EXPECT_TRUE(refused.error().starts_with(
        "invalid args `maxBitrate` for command `native_peer_bitrate`: "))
        << refused.error();
  }
  // A slot nobody declared is not an error: the command answers null and leaves the other slots
  // alone.
  auto undeclared = bitrate(1000, "maintain-resolution", "screen");
  ASSERT_TRUE(undeclared.has_value()) << undeclared.error();
  EXPECT_TRUE(undeclared->is_null());
  EXPECT_EQ(camera->get_parameters(), before);

  // A sender without encodings takes only the degradation preference.
  auto bare = declare("bare", 0);
  ASSERT_TRUE(bitrate(5000, "maintain-resolution", "bare"));
  EXPECT_EQ(bare->get_parameters(),
            (rtc::RtpParameters{{}, rtc::DegradationPreference::MaintainResolution}));
  EXPECT_EQ(camera->get_parameters(), before);
}

TEST_F(PeerDelivery, UnknownOrClosedPeer) {
  // Apart from the id the arguments are complete, so the error comes from looking up the peer and
  // not from reading the arguments.
  const std::pair<const char*, Json> commands[] = {
      {"native_peer_bitrate",
       {{"id", "x"}, {"slot", "camera"}, {"maxBitrate", 1}, {"degradation", ""}}},
      {"native_peer_ice", {{"id", "x"}, {"candidate", {{"candidate", "candidate:1"}}}}},
      {"native_peer_relayed", {{"id", "x"}}},
      {"native_peer_wait_outbound", {{"id", "x"}, {"slots", Json::array()}}},
  };
  harness.invoke("native_peer_close", {{"id", "call"}});
  // The pair is taken by value so that the id can be rewritten: first "x", which was never opened,
  // then "call", which has just been closed. Both must give the same error.
  for (auto [name, args] : commands) {
    EXPECT_EQ(harness.invoke(name, args).error(), "native-peer-closed") << name;
    args["id"] = "call";
    EXPECT_EQ(harness.invoke(name, args).error(), "native-peer-closed") << name;
  }
}

TEST_F(PeerDelivery, WaitOutboundWithoutSlotsOrWithAnUndeclaredOne) {
  declare("camera");
  // With no slots there is nothing to wait for, so the command succeeds at once, even though a
  // declared camera has sent nothing.
  auto none =
      harness.invoke("native_peer_wait_outbound", {{"id", "call"}, {"slots", Json::array()}});
  ASSERT_TRUE(none.has_value()) << none.error();
  EXPECT_TRUE(none->is_null());
  // One undeclared slot fails the whole command, although the camera beside it exists.
  EXPECT_EQ(harness
                .invoke("native_peer_wait_outbound",
                        {{"id", "call"}, {"slots", Json::array({"camera", "screen"})}})
                .error(),
            "missing-media-sender");
}

// A placeholder's sender sends nothing: the whole ten seconds pass.
TEST_F(PeerDelivery, WaitOutboundOnAPlaceholderRunsOutAfterTenSeconds) {
  declare("camera");
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(
      harness
          .invoke("native_peer_wait_outbound", {{"id", "call"}, {"slots", Json::array({"camera"})}})
          .error(),
      kNothingSent);
  // Only the lower bound is checked, as a loaded machine may take longer; the error text shows
  // that it was the limit that ended the wait.
  EXPECT_GE(std::chrono::steady_clock::now() - started, 10s);
}

TEST_F(PeerDelivery, WaitOutboundEndsWhenThePeerCloses) {
  declare("camera");
  auto waiting = harness.start("native_peer_wait_outbound",
                               {{"id", "call"}, {"slots", Json::array({"camera"})}});
  // The wait holds the peer's operation lock from its start to its end.
  ASSERT_TRUE(testing::eventually([&] { return !peer->op_lock.try_lock(); }));
  // The command is still pending here, so the error that follows is the result of the close and
  // not of an early end.
  ASSERT_EQ(waiting.wait_for(100ms), std::future_status::timeout);
  harness.invoke("native_peer_close", {{"id", "call"}});
  EXPECT_EQ(waiting.get().error(), "native-peer-closed");
}

// Statistics that the test scripts per sender: each request answers the next of its reports.
struct ScriptedStats {
  using Reply = std::function<void(rtc::Completion<Json>&)>;
  // Guards the script and its counters while request() picks a reply, and `unanswered` when a
  // reply stores its completion there.
  std::mutex mutex;
  std::map<const rtc::RtpSender*, std::vector<Reply>> replies;
  std::map<const rtc::RtpSender*, int> asked;
  // Completions kept by a reply that does not answer, so that a test can call them after the wait
  // has ended.
  std::vector<rtc::Completion<Json>> unanswered;

  // The returned function refers to this object, which must therefore outlive every request made
  // through it.
  SenderStatsRequest request() {
    return [this](const rtc::RtpSender& sender, rtc::Completion<Json> done) {
      Reply reply;
      {
        std::lock_guard lock(mutex);
        const int n = asked[&sender]++;
        auto& script = replies[&sender];
        // The last reply repeats once the script runs out: with three replies, requests 0, 1, 2
        // and 3 get replies 0, 1, 2 and 2. A sender with no script makes at() throw, because the
        // index stays 0 in an empty vector.
        reply = script.at(std::min<std::size_t>(n, script.size() - 1));
      }
      // Called after the lock is released, because a reply may take the same mutex itself, as the
      // one that never answers does; holding it here would deadlock.
      reply(done);
    };
  }
};

// The codec entry comes first, so the byte count has to be found by the entry's type and not by
// its position.
Json outbound(std::uint64_t bytes) {
  return Json::array({{{"type", "codec"}, {"id", "c"}},
                      {{"type", "outbound-rtp"}, {"id", "o"}, {"bytesSent", bytes}}});
}

ScriptedStats::Reply answer(Json report) {
  return [report](rtc::Completion<Json>& done) { done(report); };
}

class OutboundWait : public ::testing::Test {
 protected:
  // Runs the coroutine on the runtime and blocks the test thread until it finishes, so the
  // counters can be read as soon as this returns.
  Result<void> wait(std::vector<std::shared_ptr<rtc::RtpSender>> pending, OutboundLimits limits) {
    auto outcome = asio::co_spawn(
        runtime.executor(), wait_until_sent(std::move(pending), closed, stats.request(), limits),
        asio::use_future);
    return outcome.get();
  }

  Runtime runtime{2, 4};
  ScriptedStats stats;
  // Stands for the peer's closed flag; shared so that a reply can set it while a wait is running.
  std::shared_ptr<std::atomic<bool>> closed = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<rtc::RtpSender> camera = std::make_shared<rtc::RtpSender>();
  std::shared_ptr<rtc::RtpSender> mic = std::make_shared<rtc::RtpSender>();
  // Long enough never to pass in the tests that do not want it to.
  const OutboundLimits patient{std::chrono::minutes(5), 1ms};
};

TEST_F(OutboundWait, SendersThatHaveSentAreNotAskedAgain) {
  // The camera needs three passes: zero bytes, then a report without any outbound entry, which
  // counts as not sent yet, then 1200 bytes. The microphone has 80 bytes in the first pass and
  // must be left out of the other two.
  stats.replies[camera.get()] = {answer(outbound(0)), answer(Json::array()),
                                 answer(outbound(1200))};
  stats.replies[mic.get()] = {answer(outbound(80))};
  EXPECT_TRUE(wait({camera, mic}, patient).has_value());
  EXPECT_EQ(stats.asked[camera.get()], 3);
  EXPECT_EQ(stats.asked[mic.get()], 1);

  EXPECT_TRUE(wait({}, patient).has_value());
  EXPECT_EQ(stats.asked[camera.get()] + stats.asked[mic.get()], 4);  // no request for none
}

TEST_F(OutboundWait, ClosedFailedOrOutOfTime) {
  // The peer closes during the second request: the next pass sees it.
  stats.replies[camera.get()] = {answer(outbound(0)), [this](rtc::Completion<Json>& done) {
                                   // The flag is set before the reply, which still reports nothing
                                   // sent. The count of 2 below shows that the next pass looked at
                                   // the flag before asking again.
                                   closed->store(true);
                                   done(outbound(0));
                                 }};
  EXPECT_EQ(wait({camera}, patient).error(), "native-peer-closed");
  EXPECT_EQ(stats.asked[camera.get()], 2);

  // The flag and the counters carry over from one case to the next, so it has to be cleared or
  // each later wait would end as closed.
  closed->store(false);
  // A failed request ends the wait with its own error text, unchanged, and is not retried until
  // the limit.
  stats.replies[mic.get()] = {
      [](rtc::Completion<Json>& done) { done(fail("an RtcError occurred: Internal - boom")); }};
  EXPECT_EQ(wait({mic}, patient).error(), "an RtcError occurred: Internal - boom");

  // The camera has been asked twice by now, but a script of one reply gives that reply at any
  // count.
  stats.replies[camera.get()] = {answer(outbound(0))};
  EXPECT_EQ(wait({camera}, {200ms, 1ms}).error(), kNothingSent);

  // A request that never answers is abandoned when the limit passes.
  stats.replies[camera.get()] = {[this](rtc::Completion<Json>& done) {
    std::lock_guard lock(stats.mutex);
    stats.unanswered.push_back(done);
  }};
  EXPECT_EQ(wait({camera}, {200ms, 1ms}).error(), kNothingSent);
  // Only one request was made: while it stays unanswered, no second one goes to the same sender.
  ASSERT_EQ(stats.unanswered.size(), 1u);
  stats.unanswered.front()(outbound(1));  // a late answer goes nowhere
}

}  // namespace
}  // namespace ruvovi::calls
