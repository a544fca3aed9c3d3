#include "app/tray_menu.hpp"

#include "app/menu_label.hpp"
#include "core/text.hpp"

namespace ruvovi {
namespace {

constexpr std::size_t kLabelChars = 48;

MenuEntry item(std::string id, std::string label, bool enabled = true) {
  return {MenuItem{std::move(id), std::move(label), enabled, std::nullopt}};
}

}  // namespace

Result<TrayProject> ArgDecoder<TrayProject>::decode(const Json& value) {
  RUVOVI_TRY(record, RecordReader::open(value, "TrayProject", 2));
  RUVOVI_TRY(id, record.required<std::string>(0, "id"));
  RUVOVI_TRY(name, record.required<std::string>(1, "name"));
  return TrayProject{std::move(id), std::move(name)};
}

Result<TrayLabels> ArgDecoder<TrayLabels>::decode(const Json& value) {
  RUVOVI_TRY(texts, decode_text_fields(value, "TrayLabels",
                                       {"open", "zeziza", "empty", "more", "quit", "tooltipBusy",
                                        "projectFallback"}));
  return TrayLabels{std::move(texts[0]), std::move(texts[1]), std::move(texts[2]),
                    std::move(texts[3]), std::move(texts[4]), std::move(texts[5]),
                    std::move(texts[6])};
}

std::string project_menu_label(std::string_view name, std::string_view fallback) {
  std::string label;
  for (auto word : split_unicode_words(name)) {
    if (!label.empty()) label += ' ';
    label += word;
  }
  if (label.empty()) label = menu_label(fallback, "Progetto");
  if (char_count(label) > kLabelChars)
    label = std::string(first_chars(label, kLabelChars - 1)) + "…";
  return label;
}

std::string tray_more_label(std::string_view more, std::size_t hidden) {
  std::string label = menu_label(more, "+ altri {count}");
  const std::string count = std::to_string(hidden);
  constexpr std::string_view kPlaceholder = "{count}";
  for (auto at = label.find(kPlaceholder); at != std::string::npos;
       at = label.find(kPlaceholder, at + count.size()))
    label.replace(at, kPlaceholder.size(), count);
  return label;
}

std::string busy_tooltip(const TrayLabels& labels) {
  return menu_label(labels.tooltip_busy, "Rovidarari Ruvovi — run in corso");
}

Menu build_tray_menu(const std::vector<TrayProject>& projects, const TrayLabels& labels) {
  Menu menu;
  auto& entries = menu.entries;
  entries.push_back(item("tray-open", menu_label(labels.open, "Apri Rovidarari Ruvovi")));
  entries.push_back(item("tray-zeziza", menu_label(labels.zeziza, "Parla con Zeziza")));
  entries.push_back({MenuSeparator{}});
  if (projects.empty())
    entries.push_back(
        item("tray-empty", menu_label(labels.empty, "Nessun progetto in corso"), false));
  for (std::size_t i = 0; i < projects.size() && i < kTrayProjectItems; ++i) {
    entries.push_back(item("tray-project:" + projects[i].id,
                           project_menu_label(projects[i].name, labels.project_fallback)));
  }
  if (projects.size() > kTrayProjectItems)
    entries.push_back(item(
        "tray-more", tray_more_label(labels.more, projects.size() - kTrayProjectItems), false));
  entries.push_back({MenuSeparator{}});
  entries.push_back(item("tray-quit", menu_label(labels.quit, "Esci")));
  return menu;
}

}  // namespace ruvovi
