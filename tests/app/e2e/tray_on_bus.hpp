#pragma once
// The tray as a user's panel sees it on the session bus: the application's
// StatusNotifierItem and its com.canonical.dbusmenu menu.
#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

typedef struct _GDBusConnection GDBusConnection;

namespace ruvovi::testing {

struct TrayMenuEntry {
  int id = 0;
  std::string label;  // as sent: "_" doubled
  std::string type;   // "separator" or empty
  bool enabled = true;
};

class TrayOnBus {
 public:
  TrayOnBus();
  ~TrayOnBus();
  TrayOnBus(const TrayOnBus&) = delete;
  TrayOnBus& operator=(const TrayOnBus&) = delete;

  // Finds the item the process `pid` exports; false while there is none.
  bool find(pid_t pid);
  std::optional<std::string> title();
  std::optional<std::string> icon_name();
  std::vector<TrayMenuEntry> menu();
  // Clicks the first item with this label, as a panel does.
  bool click(const std::string& label);

 private:
  std::optional<std::string> item_property(const char* name);

  GDBusConnection* bus_ = nullptr;
  std::string owner_;
  std::string item_path_;
  std::string menu_path_;
};

}  // namespace ruvovi::testing
