/*
 * Fetching the release manifest is checked against a loopback HTTPS server, first by calling
 * fetch_release_manifest directly and then through the application's command. Each case has its
 * own path on the server, so request counts also show which addresses were refused before anything
 * was sent. The table covers addresses, statuses, size limits and invalid text, while the other
 * cases cover the request header, the deadline and calls running side by side.
 */
#include "desktop/update/release_manifest.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "command_caller.hpp"
#include "desktop/update/update_commands.hpp"
#include "support/loopback_https_server.hpp"

namespace ruvovi::update {
namespace {

using namespace std::chrono_literals;
using testing::LoopbackHttpsServer;
using testing::ScriptedAnswer;

// The UTF-8 form of U+FFFD, three bytes long, so replacing a single bad byte makes the text two
// bytes longer.
const std::string kReplacement = "\xEF\xBF\xBD";

// A body sent in ten pieces with `pause` before each.
ScriptedAnswer slow_answer(std::chrono::milliseconds pause) {
  return {.body = std::string(100, 's'), .chunk_bytes = 10, .chunk_delay = pause};
}

class ManifestTest : public ::testing::Test {
 protected:
  // Each case gets a release base of its own on the one server.
  ReleaseEndpoint endpoint(const std::string& name) const {
    return {server.base_url() + "/" + name + "/apps/", server.ca_file()};
  }
  // Has to match the path of the endpoint's manifest_url(), or the answer would be set where no
  // request arrives.
  std::string path_of(const std::string& name) const { return "/" + name + "/apps/latest.json"; }

  LoopbackHttpsServer server;
};

struct ManifestCase {
  std::string name;
  std::optional<ScriptedAnswer> answer;
  // The address asked for, made from the manifest address; none: that address.
  std::function<std::string(const std::string&)> address;
  // The text returned, or "error: " and the text failed with.
  std::function<std::string(const std::string& url)> expected;
  bool reaches_server = true;
};

// Folds success and failure into one string, so a table row can state either with a single
// expected text.
std::string outcome(const Result<std::string>& result) {
  return result ? *result : "error: " + result.error();
}

TEST_F(ManifestTest, AnswersOnlyItsAddressWithinTheLimits) {
  auto same = [](std::string text) { return [text](const std::string&) { return text; }; };
  // 256 KiB, the longest manifest accepted; the case after it adds one byte and is refused.
  const std::string largest(256 * 1024, 'm');
  // `capital-file` cuts the 11 characters of `latest.json`, so only the case of one letter
  // differs. In `invalid-utf8`, FF can never occur and C3 needs a continuation byte that `(` is
  // not, so each becomes one replacement and `(` stays. `beyond-reading` is one byte over 10 MiB
  // and stops at the reading limit, before the 256 KiB check, hence its different message.
  const std::vector<ManifestCase> cases = {
      {"exact",
       ScriptedAnswer{.body = R"({"version":"0.2.98"})"},
       {},
       same(R"({"version":"0.2.98"})")},
      {"query", ScriptedAnswer{}, [](auto& url) { return url + "?x=1"; },
       same("error: URL manifest non consentito"), false},
      {"fragment", ScriptedAnswer{}, [](auto& url) { return url + "#x"; },
       same("error: URL manifest non consentito"), false},
      {"slash", ScriptedAnswer{}, [](auto& url) { return url + "/"; },
       same("error: URL manifest non consentito"), false},
      {"capital-file", ScriptedAnswer{},
       [](auto& url) { return url.substr(0, url.size() - 11) + "Latest.json"; },
       same("error: URL manifest non consentito"), false},
      {"capital-scheme", ScriptedAnswer{}, [](auto& url) { return "HTTPS" + url.substr(5); },
       same("error: URL manifest non consentito"), false},
      {"redirect",
       ScriptedAnswer{.status = 302, .headers = {"Location: /elsewhere/latest.json"}},
       {},
       same("error: Manifest non disponibile (302)")},
      {"not-modified",
       ScriptedAnswer{.status = 304},
       {},
       same("error: Manifest non disponibile (304)")},
      {"missing",
       ScriptedAnswer{.status = 404, .body = "gone"},
       {},
       [](const std::string& url) { return "error: " + url + ": status code 404"; }},
      {"largest", ScriptedAnswer{.body = largest}, {}, same(largest)},
      {"one-more",
       ScriptedAnswer{.body = largest + "m"},
       {},
       same("error: Manifest troppo grande")},
      {"invalid-utf8",
       ScriptedAnswer{.body = "ab\xFF\xC3(cd"},
       {},
       same("ab" + kReplacement + kReplacement + "(cd")},
      // 262,144 bytes as sent, 262,146 once the bad byte is replaced.
      {"invalid-utf8-counted",
       ScriptedAnswer{.body = std::string(256 * 1024 - 1, 'm') + "\xFF"},
       {},
       same("error: Manifest troppo grande")},
      {"empty", ScriptedAnswer{}, {}, same("")},
      {"beyond-reading",
       ScriptedAnswer{.body = std::string(10 * 1024 * 1024 + 1, 'm')},
       {},
       same("error: response body larger than 10485760 bytes")},
  };
  for (const auto& one : cases) {
    SCOPED_TRACE(one.name);
    const ReleaseEndpoint release = endpoint(one.name);
    // The answer is set even for addresses that must be refused, so a count of 0 there means no
    // request was made.
    if (one.answer) server.answer(path_of(one.name), *one.answer);
    const std::string url =
        one.address ? one.address(release.manifest_url()) : release.manifest_url();
    // The expected text is made from the address asked for, because the 404 message repeats it.
    EXPECT_EQ(outcome(fetch_release_manifest(url, release, 20s)), one.expected(url));
    EXPECT_EQ(server.count(path_of(one.name)), one.reaches_server ? 1u : 0u);
  }
  // Shows the redirect was reported as a failure and not followed.
  EXPECT_EQ(server.count("/elsewhere/latest.json"), 0u);
}

TEST_F(ManifestTest, SendsOneGetWithNoCache) {
  server.answer(path_of("head"), {.body = "{}"});
  ASSERT_TRUE(fetch_release_manifest(endpoint("head").manifest_url(), endpoint("head"), 1s));
  const auto seen = server.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "GET");
  // The leading line break makes this match a header of its own and not the tail of another.
  EXPECT_NE(seen[0].head.find("\r\nCache-Control: no-cache"), std::string::npos) << seen[0].head;
}

TEST_F(ManifestTest, ASlowBodyEndsAtTheDeadline) {
  // Ten pieces at 200 ms take two seconds against a deadline of one. Data keeps arriving, so this
  // shows the limit is on the whole transfer and not on silence.
  server.answer(path_of("slow"), slow_answer(200ms));
  auto result = fetch_release_manifest(endpoint("slow").manifest_url(), endpoint("slow"), 1s);
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().starts_with("Operation timed out after")) << result.error();
}

// Through the command: the same two-second body is within its deadline, and two calls run
// side by side: neither body starts before both requests have arrived.
TEST_F(ManifestTest, TheCommandWaitsLongerAndCallsRunAtOnce) {
  testing::CommandCaller<> caller(update_command_rows({.endpoint = endpoint("both")}, [](App&) {}));
  auto answer = slow_answer(200ms);
  // If the calls ran one after the other, the first would wait for a body held back until a second
  // request that had not been sent. Both are therefore started before either result is collected.
  answer.held_until_requests = 2;
  server.answer(path_of("both"), answer);
  const Json args{{"url", endpoint("both").manifest_url()}};
  auto first = caller.start("fetch_desktop_release_manifest", args);
  auto second = caller.start("fetch_desktop_release_manifest", args);
  // The command's result comes back as JSON text, so the expected body is in quotes.
  const std::string expected = Json(std::string(100, 's')).dump();
  EXPECT_EQ(caller.text_of(std::move(first)), expected);
  EXPECT_EQ(caller.text_of(std::move(second)), expected);
  EXPECT_EQ(server.count(path_of("both")), 2u);
  EXPECT_EQ(caller.call("fetch_desktop_release_manifest", {{"url", 5}}),
            "error: invalid args `url` for command `fetch_desktop_release_manifest`: "
            "invalid type: integer `5`, expected a string");
}

}  // namespace
}  // namespace ruvovi::update
