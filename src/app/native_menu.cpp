#include "app/native_menu.hpp"

#include "app/menu_label.hpp"

namespace ruvovi {
namespace {

enum Field : std::size_t {
  NewProject,
  SearchProject,
  Reload,
  CodeSettings,
  About,
  Hide,
  QuitApp,
  Go,
  Dashboard,
  Board,
  Gantt,
  MyTasks,
  Archive,
  Users,
  Account,
  AccountSettings,
  Skills,
  Agents,
  Tags,
  Mcp,
  Backup,
  Profile,
  LogoutAccount,
  Website,
  DesktopApp,
};

const std::vector<std::string_view> kKeys = {
    "newProject", "searchProject",   "reload",  "codeSettings", "about",   "hide",    "quitApp",
    "go",         "dashboard",       "board",   "gantt",        "myTasks", "archive", "users",
    "account",    "accountSettings", "skills",  "agents",       "tags",    "mcp",     "backup",
    "profile",    "logoutAccount",   "website", "desktopApp",
};

// Built-in labels; the three that label nothing are empty.
constexpr std::array<std::string_view, kNativeMenuLabelCount> kBuiltIn = {
    "Nuovo progetto",
    "Cerca progetto",
    "Ricarica",
    "Impostazioni Rovidarari Ruvovi...",
    "",
    "",
    "",
    "Vai",
    "Dashboard",
    "Board",
    "Gantt",
    "Le mie attività",
    "Archivio",
    "Utenti",
    "Account",
    "Impostazioni account",
    "Skills",
    "Agenti",
    "Tag",
    "Server MCP",
    "Backup progetti",
    "Profilo",
    "Esci dall'account",
    "Sito Rovidarari",
    "App desktop Rovidarari Ruvovi",
};

MenuEntry separator() { return {MenuSeparator{}}; }

class MenuBuilder {
 public:
  explicit MenuBuilder(const NativeMenuLabels& labels) : labels_(labels) {}

  MenuEntry item(std::string id, Field field,
                 std::optional<std::string> accelerator = std::nullopt) const {
    return {MenuItem{std::move(id), menu_label(labels_.texts[field], kBuiltIn[field]), true,
                     std::move(accelerator)}};
  }
  std::string title(Field field) const { return menu_label(labels_.texts[field], kBuiltIn[field]); }

 private:
  const NativeMenuLabels& labels_;
};

MenuEntry submenu(std::string title, std::vector<MenuEntry> entries) {
  return {Submenu{std::move(title), true, std::move(entries)}};
}

void insert_at(Menu& menu, std::optional<std::size_t> position, MenuEntry entry) {
  if (position) {
    menu.entries.insert(menu.entries.begin() + static_cast<std::ptrdiff_t>(*position),
                        std::move(entry));
  } else {
    menu.entries.push_back(std::move(entry));
  }
}

Result<Answer> set_native_menu_labels(Invocation& call) {
  RUVOVI_TRY(labels, call.args.required<NativeMenuLabels>("labels"));
  if (auto built = build_native_menu(call.app, labels); !built) return fail(built.error());
  return Answer(Json(nullptr));
}

}  // namespace

Result<NativeMenuLabels> ArgDecoder<NativeMenuLabels>::decode(const Json& value) {
  RUVOVI_TRY(texts, decode_text_fields(value, "NativeMenuLabels", kKeys));
  NativeMenuLabels labels;
  std::move(texts.begin(), texts.end(), labels.texts.begin());
  return labels;
}

Submenu* find_submenu_by_title(Menu& menu, std::string_view title) {
  for (auto& entry : menu.entries) {
    auto* found = std::get_if<Submenu>(&entry.value);
    if (found && found->title == title) return found;
  }
  return nullptr;
}

std::optional<std::size_t> submenu_position_by_title(const Menu& menu, std::string_view title) {
  for (std::size_t at = 0; at < menu.entries.size(); ++at) {
    const auto* found = std::get_if<Submenu>(&menu.entries[at].value);
    if (found && found->title == title) return at;
  }
  return std::nullopt;
}

Menu native_menu(Menu menu, const NativeMenuLabels& labels) {
  const MenuBuilder with(labels);
  MenuEntry new_project = with.item("file-new-project", NewProject, "CmdOrCtrl+N");
  MenuEntry search_project = with.item("file-search-project", SearchProject, "CmdOrCtrl+K");
  MenuEntry reload = with.item("file-reload", Reload, "CmdOrCtrl+R");
  MenuEntry code_settings = with.item("go-code-settings", CodeSettings, "CmdOrCtrl+,");
  MenuEntry inspect{MenuItem{"inspect", "Inspect", true, "Alt+CmdOrCtrl+I"}};

  if (Submenu* file = find_submenu_by_title(menu, "File")) {
    file->entries.insert(file->entries.begin(), {new_project, search_project, separator(), reload,
                                                 separator(), code_settings, separator()});
  } else {
    insert_at(menu, 0,
              submenu("File", {new_project, search_project, separator(), reload, code_settings}));
  }

  auto go = submenu(
      with.title(Go),
      {with.item("go-dashboard", Dashboard, "CmdOrCtrl+1"),
       with.item("go-board", Board, "CmdOrCtrl+2"), with.item("go-gantt", Gantt, "CmdOrCtrl+3"),
       with.item("go-my-tasks", MyTasks, "CmdOrCtrl+4"),
       with.item("go-archive", Archive, "CmdOrCtrl+5"), separator(), with.item("go-users", Users)});
  if (auto edit = submenu_position_by_title(menu, "Edit")) {
    insert_at(menu, *edit + 1, std::move(go));
  } else {
    insert_at(menu, submenu_position_by_title(menu, "Window"), std::move(go));
  }

  if (Submenu* view = find_submenu_by_title(menu, "View")) {
    view->entries.push_back(separator());
    view->entries.push_back(inspect);
  } else {
    insert_at(menu, submenu_position_by_title(menu, "Window"), submenu("View", {inspect}));
  }

  insert_at(
      menu, submenu_position_by_title(menu, "Window"),
      submenu(with.title(Account),
              {with.item("go-account-settings", AccountSettings),
               with.item("go-account-skills", Skills), with.item("go-account-agents", Agents),
               with.item("go-account-tags", Tags), with.item("go-account-mcp", Mcp),
               with.item("go-account-backup", Backup), separator(),
               with.item("go-profile", Profile), with.item("account-logout", LogoutAccount)}));

  if (Submenu* help = find_submenu_by_title(menu, "Help")) {
    if (!help->entries.empty()) help->entries.push_back(separator());
    help->entries.push_back(with.item("help-website", Website));
    help->entries.push_back(with.item("help-desktop", DesktopApp));
  }
  return menu;
}

Result<void> build_native_menu(App& app, const NativeMenuLabels& labels) {
  return app.shell.set_app_menu(native_menu(app.shell.default_app_menu(), labels));
}

Result<void> install_default_native_menu(App& app) { return build_native_menu(app, {}); }

CommandTable native_menu_command_rows() {
  CommandTable rows;
  rows.push_back(sync_row("set_native_menu_labels", set_native_menu_labels));
  return rows;
}

}  // namespace ruvovi
