#pragma once
// A temporary folder tree for tests, removed when the fixture ends.
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "support/temp_folder.hpp"

namespace ruvovi::engine::fixtures {

class FolderFixture {
 public:
  const std::filesystem::path& root() const { return temp_.path(); }
  std::filesystem::path operator/(std::string_view relative) const { return temp_ / relative; }

  // Writes a file (and its folders); an executable one gets mode 0755.
  std::filesystem::path file(std::string_view relative, std::string_view contents = "",
                             bool executable = false) const {
    auto path = root() / relative;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << contents;
    if (executable) {
      std::filesystem::permissions(path, std::filesystem::perms(0755));
    }
    return path;
  }

  std::filesystem::path folder(std::string_view relative) const {
    auto path = root() / relative;
    std::filesystem::create_directories(path);
    return path;
  }

 private:
  testing::TempFolder temp_{"ruvovi-engine-"};
};

}  // namespace ruvovi::engine::fixtures
