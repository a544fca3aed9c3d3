// install_app_node on a 30 MB release archive from the loopback HTTPS server (download,
// SHA-256, private folders, tar, the swap into place) beside a bare libcurl download
// of the same file to a file plus the same tar run, in the same run. Goal: within
// 1.2x of the bare pair.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "bare_curl.hpp"
#include "desktop/download/sha256_stream.hpp"
#include "desktop/environment/app_node_install.hpp"
#include "loopback_https_server.hpp"
#include "support/fake_shell.hpp"

extern char** environ;

namespace ruvovi {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr std::size_t kPayloadBytes = 30u << 20;
const std::string kTop = "node-v20.19.0-linux-x64";

// Runs a program to its end; its exit code, or -1.
int run(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// A release archive of about the real one's size (incompressible, so 30 MB packed),
// its digest and the server that serves it, made once.
struct Release {
  Release() {
    for (const char* name : {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
      unsetenv(name);
    }
    fs::remove_all(work);
    fs::create_directories(work / "pack" / kTop / "bin");
    std::ofstream(work / "pack" / kTop / "bin/node") << "#!/bin/sh\necho v20.19.0\n";
    fs::permissions(work / "pack" / kTop / "bin/node", fs::perms::owner_all);
    std::mt19937_64 random(1);
    std::vector<std::uint64_t> block(kPayloadBytes / 8);
    for (auto& word : block) word = random();
    std::ofstream(work / "pack" / kTop / "payload", std::ios::binary)
        .write(reinterpret_cast<const char*>(block.data()),
               static_cast<std::streamsize>(kPayloadBytes));
    setenv("XZ_OPT", "-0", 1);
    if (run({"/usr/bin/tar", "-cJf", archive.string(), "-C", (work / "pack").string(), kTop}) !=
        0) {
      throw std::runtime_error("cannot pack the release archive");
    }
    unsetenv("XZ_OPT");
    fs::remove_all(work / "pack");
    server.answer("/dist/" + archive.filename().string(), {.body_file = archive});
    download::Sha256Stream stream;
    std::ifstream in(archive, std::ios::binary);
    std::vector<char> buffer(1 << 20);
    while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || in.gcount()) {
      stream.update(std::string_view(buffer.data(), static_cast<std::size_t>(in.gcount())));
    }
    sha256 = download::digest_hex(stream.finish());
    fs::create_directories(work / "tmp");
  }
  ~Release() { fs::remove_all(work); }
  std::string url() const { return server.base_url() + "/dist/" + archive.filename().string(); }

  fs::path work = fs::current_path() / "app-node-bench";
  fs::path archive = work / "node-v20.19.0-linux-x64.tar.xz";
  testing::LoopbackHttpsServer server;
  std::string sha256;
};

Release& release() {
  static Release one;
  return one;
}

// Each iteration starts with no runtime in place and leaves it for the next to remove.
template <class Install>
void measure(benchmark::State& state, const fs::path& placed, Install install) {
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(placed);
    state.ResumeTiming();
    if (!install()) state.SkipWithError("install failed");
  }
  fs::remove_all(placed);
  state.SetBytesProcessed(
      static_cast<std::int64_t>(state.iterations() * fs::file_size(release().archive)));
}

void BM_BareCurlThenTar(benchmark::State& state) {
  Release& r = release();
  const fs::path file = r.work / "tmp/bare.tar.xz";
  const fs::path unpacked = r.work / "bare";
  measure(state, unpacked, [&] {
    int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const bool fetched = bench::bare_curl_to_file(r.url(), r.server.ca_file(), fd);
    close(fd);
    fs::create_directories(unpacked);
    const bool ok = fetched && run({"/usr/bin/tar", "-xf", file.string(), "-C", unpacked.string(),
                                    "--strip-components=1", "--no-same-owner"}) == 0;
    fs::remove(file);
    return ok;
  });
}

void BM_InstallAppNode(benchmark::State& state) {
  Release& r = release();
  testing::FakeShell shell;
  engine::NodeSearchPlaces places{.home = r.work / "home",
                                  .source_dir = r.work / "nowhere",
                                  .path = "/usr/bin:/bin",
                                  .system_root = r.work / "nowhere"};
  const desktop_env::AppNodeSettings settings{
      .release = desktop_env::NodeRelease{r.url(), r.archive.filename(), r.sha256},
      .temp_dir = r.work / "tmp",
      .trust_roots = r.server.ca_file()};
  measure(state, places.home, [&] {
    return static_cast<bool>(desktop_env::install_app_node(shell, places, settings));
  });
}

BENCHMARK(BM_BareCurlThenTar)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_InstallAppNode)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_BareCurlThenTar)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_InstallAppNode)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
}  // namespace ruvovi
