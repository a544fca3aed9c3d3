#pragma once
// Small shell scripts put on a test PATH in place of the system's programs.
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace ruvovi::testing {

inline void write_program(const std::filesystem::path& file, const std::string& body) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file) << "#!/bin/sh\n" << body << "\n";
  chmod(file.c_str(), 0755);
}

// The text of a file once it holds `lines` lines (the stand-in runs detached), or
// what it holds after a generous wait.
inline std::string wait_for_lines(const std::filesystem::path& file, std::size_t lines) {
  std::string text;
  for (int tries = 0; tries < 500; ++tries) {
    std::ifstream in(file);
    std::stringstream all;
    all << in.rdbuf();
    text = all.str();
    if (static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) >= lines) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return text;
}

}  // namespace ruvovi::testing
