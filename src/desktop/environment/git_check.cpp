#include "desktop/environment/git_check.hpp"

#include <chrono>
#include <ranges>

#include "core/text.hpp"
#include "desktop/environment/program_search.hpp"
#include "platform/process_runner.hpp"

namespace ruvovi::desktop_env {
namespace {

constexpr std::string_view kInstallHint =
    "Installiamo Git dai pacchetti del sistema. Se compare una richiesta di autorizzazione, "
    "confermala.";
constexpr std::string_view kNotInstalled = "Git non è installato.";
constexpr std::string_view kUnusable =
    "Git è presente ma non è utilizzabile. Completa l’installazione.";

// Git that only points at a missing developer tool set counts as unusable.
std::optional<std::string> usable_version(const RunOutput& run) {
  const std::string out = to_valid_utf8(run.stdout_bytes);
  const std::string joined = out + "\n" + to_valid_utf8(run.stderr_bytes);
  if (joined.find("xcode-select") != std::string::npos) return std::nullopt;
  if (run.exit_code != 0 || joined.find("Command Line Tools") != std::string::npos) {
    return std::nullopt;
  }
  return git_version_word(out);
}

}  // namespace

std::optional<std::string> git_version_word(std::string_view output) {
  for (auto piece : std::views::split(output, '\n')) {
    std::string_view line = trim_unicode(std::string_view(piece.begin(), piece.end()));
    if (line.empty()) continue;
    if (line.starts_with("git version ")) line.remove_prefix(12);
    std::string_view word = first_word(line);
    if (word.empty()) return std::nullopt;
    return std::string(word);
  }
  return std::nullopt;
}

DesktopEnvGit check_git(const engine::NodeSearchPlaces& places) {
  DesktopEnvGit git{false,
                    std::nullopt,
                    std::nullopt,
                    std::nullopt,
                    std::string(kInstallHint),
                    std::string(kGitDownloadUrl)};
  const auto program = find_program(places, "git");
  if (!program) {
    git.error = std::string(kNotInstalled);
    return git;
  }
  git.path = display_path(*program);
  auto run = run_with_timeout(*program, {"--version"}, std::chrono::seconds(2));
  if (!run) {
    git.error = run.error();
    return git;
  }
  git.version = usable_version(*run);
  git.installed = git.version.has_value();
  if (!git.installed) git.error = std::string(kUnusable);
  return git;
}

}  // namespace ruvovi::desktop_env
