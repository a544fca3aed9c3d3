/*
 * Turns the numbers PackageKit sends into words that can go into a log line. Two constant tables
 * hold the words, each at the index equal to its number, and both public functions pass their
 * table and the number to one shared lookup. Control runs one way, from number to index to word,
 * with no state to change, so calls may come in any order and from several threads. A number
 * beyond its table yields the table's first word, "unknown", rather than an error.
 */
#include "platform/package_kit_words.hpp"

#include <array>

namespace ruvovi::packages {
namespace {

// In PackageKit's numbering, from 0.
constexpr std::array<std::string_view, 27> kInfoWords = {"unknown",
                                                         "installed",
                                                         "available",
                                                         "low",
                                                         "enhancement",
                                                         "normal",
                                                         "bugfix",
                                                         "important",
                                                         "security",
                                                         "blocked",
                                                         "downloading",
                                                         "updating",
                                                         "installing",
                                                         "removing",
                                                         "cleanup",
                                                         "obsoleting",
                                                         "collection-installed",
                                                         "collection-available",
                                                         "finished",
                                                         "reinstalling",
                                                         "downgrading",
                                                         "preparing",
                                                         "decompressing",
                                                         "untrusted",
                                                         "trusted",
                                                         "unavailable",
                                                         "critical"};

// The position is the meaning: "wait" is 1, "download" is 8 and "run-hook", the last, is 36. A
// word inserted or removed in the middle would shift the meaning of every number after it. The
// size is written out, so a surplus word does not compile, but a missing one does: the last entry
// would then be an empty view, returned as if it were a word.
constexpr std::array<std::string_view, 37> kStatusWords = {"unknown",
                                                           "wait",
                                                           "setup",
                                                           "running",
                                                           "query",
                                                           "info",
                                                           "remove",
                                                           "refresh-cache",
                                                           "download",
                                                           "install",
                                                           "update",
                                                           "cleanup",
                                                           "obsolete",
                                                           "dep-resolve",
                                                           "sig-check",
                                                           "test-commit",
                                                           "commit",
                                                           "request",
                                                           "finished",
                                                           "cancel",
                                                           "download-repository",
                                                           "download-packagelist",
                                                           "download-filelist",
                                                           "download-changelog",
                                                           "download-group",
                                                           "download-updateinfo",
                                                           "repackaging",
                                                           "loading-cache",
                                                           "scan-applications",
                                                           "generate-package-list",
                                                           "waiting-for-lock",
                                                           "waiting-for-auth",
                                                           "scan-process-list",
                                                           "check-executable-files",
                                                           "check-libraries",
                                                           "copy-files",
                                                           "run-hook"};

// The table's size is a template parameter deduced from the argument, so the 27 and the 37 entry
// tables share this code and the bound follows the table when it grows. The returned view points
// at a string literal, which lives as long as the program, so callers may keep it.
template <std::size_t N>
std::string_view word_of(const std::array<std::string_view, N>& words, std::uint32_t at) {
  // The index is unsigned, so this one comparison covers both ends. For the info table 26 gives
  // "critical", while 27 falls back to entry 0; that entry must therefore stay "unknown" in both
  // tables.
  return at < words.size() ? words[at] : words[0];
}

}  // namespace

// Numbers here count in the info table only: 9 is "blocked" here but "install" as a status, so the
// two functions are not interchangeable.
std::string_view package_info_word(std::uint32_t info) { return word_of(kInfoWords, info); }

// Some words stand in both tables at different numbers, such as "cleanup", which is 11 here and 14
// for a package.
std::string_view transaction_status_word(std::uint32_t status) {
  return word_of(kStatusWords, status);
}

}  // namespace ruvovi::packages
