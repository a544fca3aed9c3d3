#pragma once
// The baseline of the download benchmarks: one libcurl transfer to a file with
// nothing of ours around it.
#include <filesystem>
#include <string>

namespace ruvovi::bench {

// GET `url` into `fd`, trusting only `ca_file`, with no proxy.
bool bare_curl_to_file(const std::string& url, const std::filesystem::path& ca_file, int fd);

}  // namespace ruvovi::bench
