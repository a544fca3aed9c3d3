#pragma once
// A temporary folder tree for tests, removed when the fixture ends.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace ruvovi::engine::fixtures {

class FolderFixture {
 public:
  FolderFixture() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "ruvovi-engine-XXXXXX").string();
    root_ = ::mkdtemp(pattern.data());
  }
  ~FolderFixture() {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  FolderFixture(const FolderFixture&) = delete;
  FolderFixture& operator=(const FolderFixture&) = delete;

  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path operator/(std::string_view relative) const { return root_ / relative; }

  // Writes a file (and its folders); an executable one gets mode 0755.
  std::filesystem::path file(std::string_view relative, std::string_view contents = "",
                             bool executable = false) const {
    auto path = root_ / relative;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << contents;
    if (executable) {
      std::filesystem::permissions(path, std::filesystem::perms(0755));
    }
    return path;
  }

  std::filesystem::path folder(std::string_view relative) const {
    auto path = root_ / relative;
    std::filesystem::create_directories(path);
    return path;
  }

 private:
  std::filesystem::path root_;
};

}  // namespace ruvovi::engine::fixtures
