#pragma once
#include <filesystem>
#include <string_view>

#include "core/result.hpp"

namespace ruvovi::download {

// A folder made by mkdtemp (0700, a fresh unguessable name) inside `parent`, removed
// with everything in it when dropped unless released.
class PrivateFolder {
 public:
  // `prefix` starts the folder's name; six random characters follow.
  static Result<PrivateFolder> create(const std::filesystem::path& parent, std::string_view prefix);

  PrivateFolder(PrivateFolder&& other) noexcept;
  PrivateFolder& operator=(PrivateFolder&&) = delete;
  ~PrivateFolder();

  const std::filesystem::path& path() const { return path_; }
  // The folder is no longer removed (it was renamed away).
  void release() { path_.clear(); }

 private:
  explicit PrivateFolder(std::filesystem::path path) : path_(std::move(path)) {}
  std::filesystem::path path_;
};

}  // namespace ruvovi::download
