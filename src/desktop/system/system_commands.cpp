#include "desktop/system/system_commands.hpp"

#include <memory>

#include "desktop/system/board_drag.hpp"
#include "desktop/system/computer_name.hpp"
#include "desktop/system/open_rules.hpp"
#include "desktop/system/project_directories.hpp"
#include "platform/key_state.hpp"
#include "platform/open_with.hpp"

namespace ruvovi {
namespace {

constexpr std::string_view kDictationUnavailableText =
    "La dettatura nativa non è disponibile su questo sistema.";

// The processor architecture this build is for.
#if defined(__x86_64__)
constexpr std::string_view kCpuArch = "x86_64";
#elif defined(__aarch64__)
constexpr std::string_view kCpuArch = "aarch64";
#else
#error "unsupported processor architecture"
#endif

Result<Answer> answer_null(Result<void> done) {
  if (!done) return fail(std::move(done).error());
  return Answer(Json(nullptr));
}

}  // namespace

CommandTable system_command_rows(const Environment& environment) {
  const Environment* env = &environment;
  auto keys = std::make_shared<KeyStateReader>(environment.get("DISPLAY"));
  CommandTable rows;
  rows.push_back(sync_row("open_external_url", [env](Invocation& inv) -> Result<Answer> {
    RUVOVI_TRY(url, inv.args.required<std::string>("url"));
    if (!is_allowed_external_url(url)) return fail(std::string(kUrlRefusedText));
    return answer_null(open_with_desktop(url, *env));
  }));
  rows.push_back(sync_row("open_local_path", [env](Invocation& inv) -> Result<Answer> {
    RUVOVI_TRY(path, inv.args.required<std::string>("path"));
    RUVOVI_TRY(checked, checked_local_path(path));
    return answer_null(open_with_desktop(checked, *env));
  }));
  rows.push_back(
      sync_row("dictation_available", [](Invocation&) -> Result<Answer> { return Json(false); }));
  rows.push_back(sync_row("start_dictation", [](Invocation& inv) -> Result<Answer> {
    if (auto lang = inv.args.required<std::string>("lang"); !lang) return fail(lang.error());
    return fail(std::string(kDictationUnavailableText));
  }));
  rows.push_back(
      sync_row("stop_dictation", [](Invocation&) -> Result<Answer> { return Json(nullptr); }));
  rows.push_back(
      sync_row("desktop_cpu_arch", [](Invocation&) -> Result<Answer> { return Json(kCpuArch); }));
  rows.push_back(sync_row("desktop_computer_name", [env](Invocation&) -> Result<Answer> {
    return Json(computer_name(*env));
  }));
  rows.push_back(sync_row("desktop_notify", [](Invocation& inv) -> Result<Answer> {
    RUVOVI_TRY(title, inv.args.required<std::string>("title"));
    RUVOVI_TRY(body, inv.args.required<std::string>("body"));
    // `href` is read and dropped: the notification carries no link.
    if (auto href = inv.args.optional<std::string>("href"); !href) return fail(href.error());
    return answer_null(inv.app.shell.notify(title, body));
  }));
  rows.push_back(sync_row("board_drag_buttons", [keys](Invocation& inv) -> Result<Answer> {
    if (!board_drag_allowed(inv.window_label)) return fail(std::string(kDragRefusedText));
    const PointerKeyState now = keys->read();
    OrderedJson answer = OrderedJson::object();
    answer["pressed"] = now.left_button;
    answer["canceled"] = now.escape;
    return Answer(std::move(answer));
  }));
  rows.push_back(sync_row("available_project_directories", [](Invocation& inv) -> Result<Answer> {
    RUVOVI_TRY(pairs, inv.args.required<std::vector<ProjectDirectoryPair>>("paths"));
    return Json(available_project_directories(pairs));
  }));
  return rows;
}

}  // namespace ruvovi
