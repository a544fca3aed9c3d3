#pragma once
// The tray's menu: open, mascot chat, the running projects (at most 15) and quit.
#include <string>
#include <vector>

#include "core/decode.hpp"
#include "core/menu_model.hpp"

namespace ruvovi {

struct TrayProject {
  std::string id;
  std::string name;
  bool operator==(const TrayProject&) const = default;
};

struct TrayLabels {
  std::string open;
  std::string zeziza;
  std::string empty;
  std::string more;
  std::string quit;
  std::string tooltip_busy;
  std::string project_fallback;
  bool operator==(const TrayLabels&) const = default;
};

template <>
struct ArgDecoder<TrayProject> {
  static Result<TrayProject> decode(const Json& value);
};
template <>
struct ArgDecoder<TrayLabels> {
  static Result<TrayLabels> decode(const Json& value);
};

inline constexpr std::size_t kTrayProjectItems = 15;
inline constexpr std::string_view kIdleTooltip = "Rovidarari Ruvovi";

// The name's words joined by single spaces, else the trimmed fallback, else
// "Progetto"; cut to 47 characters and "…" when longer than 48.
std::string project_menu_label(std::string_view name, std::string_view fallback);
// The trimmed label or "+ altri {count}", every "{count}" replaced by `hidden`.
std::string tray_more_label(std::string_view more, std::size_t hidden);
std::string busy_tooltip(const TrayLabels& labels);

Menu build_tray_menu(const std::vector<TrayProject>& projects, const TrayLabels& labels);

}  // namespace ruvovi
