#pragma once
#include <filesystem>

#include "core/result.hpp"
#include "platform/unique_fd.hpp"

namespace ruvovi::update {

// The folder an update is downloaded into: "rovidarari-update-<pid>-<ns since 1970>"
// in the temporary folder, private to the user. Removed with everything in it when
// dropped, unless handed over to the install script.
class UpdateFolder {
 public:
  // Fails when the folder already exists: the name is predictable, the folder shared.
  static Result<UpdateFolder> create(const std::filesystem::path& temp_dir);

  UpdateFolder(UpdateFolder&& other) noexcept;
  UpdateFolder& operator=(UpdateFolder&&) = delete;
  ~UpdateFolder();

  const std::filesystem::path& path() const { return path_; }
  // A new file in the folder, readable and writable by the user alone.
  Result<UniqueFd> create_file(const std::string& name) const;
  void keep() { path_.clear(); }

 private:
  explicit UpdateFolder(std::filesystem::path path) : path_(std::move(path)) {}
  std::filesystem::path path_;
};

}  // namespace ruvovi::update
