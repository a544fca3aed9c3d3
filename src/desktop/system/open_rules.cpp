#include "desktop/system/open_rules.hpp"

#include <sys/stat.h>

#include "core/text.hpp"

namespace ruvovi {
namespace {

// Bytes of the UTF-8 sequence that `lead` starts (a stray byte counts as one).
std::size_t sequence_length(unsigned char lead) {
  if (lead >= 0xF0) return 4;
  if (lead >= 0xE0) return 3;
  if (lead >= 0xC0) return 2;
  return 1;
}

bool contains_white_space(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t length =
        std::min(sequence_length(static_cast<unsigned char>(text[i])), text.size() - i);
    if (trim_unicode(text.substr(i, length)).empty()) return true;
    i += length;
  }
  return false;
}

bool has_prefix_and_more(std::string_view text, std::string_view prefix) {
  return text.size() > prefix.size() && text.starts_with(prefix);
}

bool contains_nul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

// Metadata of a path that holds no NUL (links followed); false when it cannot be read.
bool stat_path(std::string_view path, struct stat& info) {
  if (contains_nul(path)) return false;
  return ::stat(std::string(path).c_str(), &info) == 0;
}

}  // namespace

bool is_allowed_external_url(std::string_view url) {
  if (!has_prefix_and_more(url, "https://") && !has_prefix_and_more(url, "http://")) return false;
  return !contains_white_space(url) && !contains_nul(url);
}

bool is_absolute_path(std::string_view path) { return path.starts_with('/'); }

Result<std::string> checked_local_path(std::string_view path) {
  const std::string_view trimmed = trim_unicode(path);
  if (trimmed.empty() || contains_nul(trimmed) || !is_absolute_path(trimmed)) {
    return fail(std::string(kInvalidPathText));
  }
  struct stat info {};
  if (!stat_path(trimmed, info)) return fail(std::string(kMissingPathText));
  if (!S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode))
    return fail(std::string(kNotFileOrFolderText));
  return std::string(trimmed);
}

bool names_existing_folder(std::string_view path) {
  struct stat info {};
  return is_absolute_path(path) && stat_path(path, info) && S_ISDIR(info.st_mode);
}

}  // namespace ruvovi
