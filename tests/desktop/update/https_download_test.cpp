/*
 * Downloads from a loopback HTTPS server check the status, size, digest and bytes that come back,
 * and the errors given when a transfer is refused. The fixture's request() supplies a baseline
 * that trusts the server's own certificate authority, and cases change single fields of it, such
 * as the redirect, proxy or trust setting. Bodies go to a temporary file or to memory, and the
 * server's request counts show whether an address was reached. The last case repeats one download
 * and compares descriptors, threads and resident memory with a baseline taken after a warm-up.
 */
#include "desktop/download/https_download.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "support/loopback_https_server.hpp"

namespace ruvovi::download {
namespace {

using namespace std::chrono_literals;
using testing::LoopbackHttpsServer;
using testing::ScriptedAnswer;

// The fixed seed gives the same bytes on every run, and their variety makes a lost, repeated or
// swapped piece visible. The cast keeps the low eight bits of each number.
std::string noise(std::size_t size) {
  std::mt19937 random(7);
  std::string bytes(size, '\0');
  for (auto& byte : bytes) byte = static_cast<char>(random());
  return bytes;
}

// Computed in one pass over the whole body, as a reference for the digest the download builds up
// while streaming.
Sha256Digest sha256_of(std::string_view bytes) {
  Sha256Digest digest{};
  EVP_Digest(bytes.data(), bytes.size(), digest.data(), nullptr, EVP_sha256(), nullptr);
  return digest;
}

// A file the test reads back; removed at the end.
struct BodyFile {
  // The process id keeps test processes running at once apart. Within one process the path is
  // always the same, so only one BodyFile may be alive at a time; O_TRUNC empties anything left
  // under that name.
  BodyFile()
      : path(std::filesystem::temp_directory_path() / ("ruvovi-body-" + std::to_string(getpid()))) {
    fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  }
  ~BodyFile() {
    close(fd);
    std::filesystem::remove(path);
  }
  // Opens the path anew, so it reads from the start wherever writing has left the offset of `fd`.
  std::string contents() const {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::filesystem::path path;
  int fd;
};

class HttpsDownloadTest : public ::testing::Test {
 protected:
  DownloadRequest request(const std::string& path, std::uint64_t cap) const {
    return {.url = server.base_url() + path,
            .deadline = 5s,
            .max_body_bytes = cap,
            .trust_roots = server.ca_file()};
  }
  LoopbackHttpsServer server;
};

TEST_F(HttpsDownloadTest, StreamsTheBodyToAFileWithItsDigest) {
  // 3,145,745 bytes in pieces of 100,000 make 32 pieces, the last of 45,745. The cap equals the
  // size, so this also shows that a body exactly at the cap is not over it.
  const std::string body = noise(3 * 1024 * 1024 + 17);
  server.answer("/artefact", {.body = body, .chunk_bytes = 100'000});
  BodyFile file;
  auto response = download_to_file(request("/artefact", body.size()), file.fd);
  ASSERT_TRUE(response) << response.error();
  EXPECT_EQ(response->status, 200);
  EXPECT_EQ(response->body_bytes, body.size());
  EXPECT_FALSE(response->over_cap(request("/artefact", body.size())));
  EXPECT_EQ(response->digest, sha256_of(body));
  // Compared inside EXPECT_TRUE so that a mismatch does not print megabytes of noise.
  EXPECT_TRUE(file.contents() == body);
}

// The cap is counted as the body arrives, whatever length the server announced:
// exactly one byte beyond it is kept, then the transfer stops.
TEST_F(HttpsDownloadTest, KeepsOneByteBeyondTheCapAndStops) {
  const std::string body = noise(500'000);
  server.answer("/big", {.body = body, .chunk_bytes = 7'000});
  // With pieces of 7,000 bytes, 1,000 ends inside the first piece and 65,536 inside the tenth.
  // 499,999 is one short of the whole body, so there the extra byte is the last one and the file
  // holds all 500,000.
  for (std::uint64_t cap : {1'000u, 65'536u, 499'999u}) {
    SCOPED_TRACE(cap);
    BodyFile file;
    auto response = download_to_file(request("/big", cap), file.fd);
    ASSERT_TRUE(response) << response.error();
    EXPECT_EQ(response->body_bytes, cap + 1);
    EXPECT_TRUE(response->over_cap(request("/big", cap)));
    EXPECT_TRUE(file.contents() == body.substr(0, cap + 1));
  }
}

TEST_F(HttpsDownloadTest, AnswersOutsideSuccessKeepNoBodyAndAreNotFollowed) {
  server.answer("/moved", {.status = 302, .headers = {"Location: /target"}, .body = "moved"});
  server.answer("/missing", {.status = 404, .body = "not here"});
  for (const auto& [path, status] : {std::pair{"/moved", 302L}, std::pair{"/missing", 404L}}) {
    BodyFile file;
    auto response = download_to_file(request(path, 100), file.fd);
    ASSERT_TRUE(response) << response.error();
    EXPECT_EQ(response->status, status);
    EXPECT_EQ(response->body_bytes, 0u);
    EXPECT_EQ(file.contents(), "");
  }
  // `/target` has no answer set, but a followed redirect would still have asked for it.
  EXPECT_EQ(server.count("/target"), 0u);
}

// Redirects and the environment's proxy are the caller's choice (this binary's
// environment names a proxy nothing answers).
TEST_F(HttpsDownloadTest, FollowsRedirectsAndUsesTheProxyOnlyWhenAsked) {
  server.answer("/moved", {.status = 302, .headers = {"Location: /target"}});
  server.answer("/target", {.body = "arrived"});
  auto follow = request("/moved", 100);
  follow.redirects = Redirects::Follow;
  auto followed = download_to_memory(follow);
  ASSERT_TRUE(followed) << followed.error();
  EXPECT_EQ(followed->status, 200);
  EXPECT_EQ(followed->body, "arrived");

  auto proxied = request("/target", 100);
  proxied.proxy = Proxy::FromEnvironment;
  auto through_proxy = download_to_memory(proxied);
  ASSERT_FALSE(through_proxy);
  // Leaves out the first letter so that both "Connect" and "connect" match.
  EXPECT_NE(through_proxy.error().find("onnect"), std::string::npos) << through_proxy.error();
  // The one request is the followed redirect's; the call through the proxy never got to the
  // server.
  EXPECT_EQ(server.count("/target"), 1u);
}

TEST_F(HttpsDownloadTest, RefusesCertificatesItCannotVerify) {
  server.answer("/file", {.body = "x"});
  auto system_roots = request("/file", 10);
  // Without the test's authority, nothing vouches for the server's certificate.
  system_roots.trust_roots.reset();
  auto other_name = request("/file", 10);
  // Keeps the port after the last colon, so the same server is reached under a name its
  // certificate does not cover.
  other_name.url =
      "https://localhost:" + server.base_url().substr(server.base_url().rfind(':') + 1) + "/file";
  for (const auto& one : {system_roots, other_name}) {
    SCOPED_TRACE(one.url);
    auto response = download_to_memory(one);
    ASSERT_FALSE(response);
    EXPECT_NE(response.error().find("certificate"), std::string::npos) << response.error();
  }
  // Verification fails during the handshake, before any request is sent.
  EXPECT_EQ(server.count("/file"), 0u);
}

TEST_F(HttpsDownloadTest, RefusesPlainHttp) {
  auto plain = request("/file", 10);
  plain.url = "http://127.0.0.1:9/file";
  auto response = download_to_memory(plain);
  ASSERT_FALSE(response);
  EXPECT_NE(response.error().find("http"), std::string::npos) << response.error();
}

// The directory iterator holds a descriptor of its own while counting. It is in every reading, so
// comparisons between readings still hold.
std::size_t open_descriptors() {
  return static_cast<std::size_t>(
      std::distance(std::filesystem::directory_iterator("/proc/self/fd"), {}));
}

// For a line such as `VmRSS:     5120 kB`, stol skips the blanks and stops at the unit, giving
// 5120. The colon keeps a longer field name from matching, and -1 means the field is absent.
long status_field(const std::string& name) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with(name + ":")) return std::stol(line.substr(name.size() + 1));
  }
  return -1;
}

// Waits for the server's side of the last exchange to close, and for what a call
// left running (a resolver's thread) to end: until `read` is at most `most`. The count
// it is held to may itself have caught such a thread on its way out.
template <class Read>
auto settled(Read read, decltype(read()) most) {
  // Waits at most 100 times 20 ms, about two seconds, then returns a fresh reading even if it is
  // still above `most`, so the caller's check fails with the real number.
  for (int i = 0; i < 100 && read() > most; ++i) std::this_thread::sleep_for(20ms);
  return read();
}

// Many calls leave no descriptor, thread or memory behind.
TEST_F(HttpsDownloadTest, ManyCallsLeaveNothingBehind) {
  server.answer("/small", {.body = noise(64 * 1024)});
  auto once = [&] {
    auto response = download_to_memory(request("/small", 1 << 20));
    ASSERT_TRUE(response) << response.error();
    ASSERT_EQ(response->body.size(), 64u * 1024);
  };
  // The first calls pay for what is set up once and kept, so that it counts in the baseline and
  // not as a leak.
  for (int i = 0; i < 20; ++i) once();
  const auto descriptors = open_descriptors();
  const long threads = status_field("Threads");
  const long resident_kb = status_field("VmRSS");
  for (int i = 0; i < 300; ++i) once();
  EXPECT_LE(settled(open_descriptors, descriptors), descriptors);
  EXPECT_LE(settled([] { return status_field("Threads"); }, threads), threads);
  // Keeping every 64 KiB body of the 300 calls would add about 18.75 MiB, well over the 8 MiB
  // allowed for ordinary variation in the allocator.
  EXPECT_LT(status_field("VmRSS") - resident_kb, 8 * 1024);
}

}  // namespace
}  // namespace ruvovi::download
