#include "support/process_usage.hpp"

#include <filesystem>
#include <fstream>

namespace ruvovi::testing {
namespace {

std::uint64_t status_field(const std::string& name) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with(name + ":")) return std::stoull(line.substr(name.size() + 1));
  }
  return 0;
}

}  // namespace

ProcessUsage read_process_usage() {
  ProcessUsage usage;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    ++usage.descriptors;
  }
  usage.threads = status_field("Threads");
  usage.resident_kib = status_field("VmRSS");
  return usage;
}

std::string describe(const ProcessUsage& usage) {
  return std::to_string(usage.descriptors) + " descriptors, " + std::to_string(usage.threads) +
         " threads, " + std::to_string(usage.resident_kib) + " KiB resident";
}

}  // namespace ruvovi::testing
