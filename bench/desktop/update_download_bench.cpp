// Downloading a 256 MiB release artefact from the loopback HTTPS server to a file,
// with its digest and signature check, beside a bare libcurl download of the same
// file to a file, in the same run. Also reports the peak resident memory above the
// start of each download: the artefact is never held whole.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "bare_curl.hpp"
#include "desktop/download/https_download.hpp"
#include "loopback_https_server.hpp"
#include "release_signer.hpp"

namespace ruvovi {
namespace {

using namespace std::chrono_literals;
constexpr std::uint64_t kArtefactBytes = 256ull << 20;
constexpr const char* kName = "artefact-linux.tar.gz";

long status_kb(const std::string& field) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with(field + ":")) return std::stol(line.substr(field.size() + 1));
  }
  return 0;
}

// The server, the artefact it serves and its signature, made once.
struct Release {
  Release() {
    std::mt19937_64 random(1);
    std::ofstream out(artefact, std::ios::binary);
    std::vector<std::uint64_t> block(1 << 16);
    for (std::uint64_t written = 0; written < kArtefactBytes; written += block.size() * 8) {
      for (auto& word : block) word = random();
      out.write(reinterpret_cast<const char*>(block.data()),
                static_cast<std::streamsize>(block.size() * 8));
    }
    out.close();
    server.answer(std::string("/apps/") + kName, {.body_file = artefact});
    signature = signer.signature_file(
        testing::ReleaseSigner::statement(kName, "9.9.9", testing::sha256_of_file(artefact)));
  }
  ~Release() {
    std::filesystem::remove(artefact);
    std::filesystem::remove(target);
  }
  std::string url() const { return server.base_url() + "/apps/" + kName; }

  std::filesystem::path artefact = std::filesystem::current_path() / "update-bench-artefact";
  std::filesystem::path target = std::filesystem::current_path() / "update-bench-download";
  testing::LoopbackHttpsServer server;
  testing::ReleaseSigner signer;
  std::string signature;
};

Release& release() {
  static Release one;
  return one;
}

// Runs `download` into a fresh target file per iteration and reports memory.
template <class Download>
void measure(benchmark::State& state, Download download) {
  Release& r = release();
  long peak_above_start_kb = 0;
  for (auto _ : state) {
    int fd = open(r.target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    std::ofstream("/proc/self/clear_refs") << "5";  // resets the peak resident size
    const long start_kb = status_kb("VmRSS");
    if (!download(r, fd)) state.SkipWithError("download failed");
    peak_above_start_kb = std::max(peak_above_start_kb, status_kb("VmHWM") - start_kb);
    close(fd);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kArtefactBytes));
  state.counters["peak_rss_above_start_MiB"] = static_cast<double>(peak_above_start_kb) / 1024;
}

void BM_BareCurlToFile(benchmark::State& state) {
  measure(state, [](Release& r, int fd) {
    return bench::bare_curl_to_file(r.url(), r.server.ca_file(), fd);
  });
}

void BM_ArtefactDownloadDigestAndVerify(benchmark::State& state) {
  measure(state, [](Release& r, int fd) {
    download::DownloadRequest request{.url = r.url(),
                                      .deadline = 300s,
                                      .max_body_bytes = std::uint64_t{1} << 30,
                                      .trust_roots = r.server.ca_file()};
    auto response = download::download_to_file(request, fd);
    const auto release = update::read_signed_release(r.signer.public_key(), r.signature);
    return response && response->body_bytes == kArtefactBytes && release &&
           release->digest == response->digest;
  });
}

BENCHMARK(BM_BareCurlToFile)->Unit(benchmark::kMillisecond)->Iterations(4);
BENCHMARK(BM_ArtefactDownloadDigestAndVerify)->Unit(benchmark::kMillisecond)->Iterations(4);
BENCHMARK(BM_BareCurlToFile)->Unit(benchmark::kMillisecond)->Iterations(4);
BENCHMARK(BM_ArtefactDownloadDigestAndVerify)->Unit(benchmark::kMillisecond)->Iterations(4);

}  // namespace
}  // namespace ruvovi
