#include "tray_on_bus.hpp"

#include <gio/gio.h>

#include <regex>

#include "app_process.hpp"

namespace ruvovi::testing {
namespace {

constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
constexpr const char* kMenuInterface = "com.canonical.dbusmenu";
constexpr const char* kItemFolder = "/org/ayatana/NotificationItem";

GVariant* call(GDBusConnection* bus, const std::string& owner, const std::string& path,
               const char* interface, const char* method, GVariant* args, const char* reply_type,
               GError** error = nullptr) {
  return g_dbus_connection_call_sync(bus, owner.c_str(), path.c_str(), interface, method, args,
                                     reply_type ? G_VARIANT_TYPE(reply_type) : nullptr,
                                     G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, error);
}

std::vector<std::string> bus_names(GDBusConnection* bus) {
  std::vector<std::string> names;
  GVariant* reply = call(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                         "org.freedesktop.DBus", "ListNames", nullptr, "(as)");
  if (!reply) return names;
  GVariantIter* iter = nullptr;
  g_variant_get(reply, "(as)", &iter);
  const char* name = nullptr;
  while (g_variant_iter_next(iter, "&s", &name)) names.emplace_back(name);
  g_variant_iter_free(iter);
  g_variant_unref(reply);
  return names;
}

std::optional<pid_t> pid_of(GDBusConnection* bus, const std::string& name) {
  GVariant* reply =
      call(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
           "GetConnectionUnixProcessID", g_variant_new("(s)", name.c_str()), "(u)");
  if (!reply) return std::nullopt;
  guint32 pid = 0;
  g_variant_get(reply, "(u)", &pid);
  g_variant_unref(reply);
  return static_cast<pid_t>(pid);
}

std::vector<std::string> child_nodes(GDBusConnection* bus, const std::string& owner,
                                     const std::string& path) {
  std::vector<std::string> nodes;
  GVariant* reply =
      call(bus, owner, path, "org.freedesktop.DBus.Introspectable", "Introspect", nullptr, "(s)");
  if (!reply) return nodes;
  const char* xml = nullptr;
  g_variant_get(reply, "(&s)", &xml);
  const std::string text = xml;
  g_variant_unref(reply);
  const std::regex node(R"re(<node name="([^"]+)")re");
  for (std::sregex_iterator it(text.begin(), text.end(), node), end; it != end; ++it)
    nodes.push_back((*it)[1]);
  return nodes;
}

std::string text_property(GVariant* properties, const char* key) {
  const char* text = nullptr;
  if (g_variant_lookup(properties, key, "&s", &text)) return text;
  return {};
}

void collect(GVariant* layout, std::vector<TrayMenuEntry>& entries) {
  gint32 id = 0;
  GVariant* properties = nullptr;
  GVariant* children = nullptr;
  g_variant_get(layout, "(i@a{sv}@av)", &id, &properties, &children);
  if (id != 0) {
    TrayMenuEntry entry;
    entry.id = id;
    entry.label = text_property(properties, "label");
    entry.type = text_property(properties, "type");
    gboolean enabled = TRUE;
    if (g_variant_lookup(properties, "enabled", "b", &enabled)) entry.enabled = enabled;
    entries.push_back(entry);
  }
  GVariantIter iter;
  g_variant_iter_init(&iter, children);
  GVariant* child = nullptr;
  while ((child = g_variant_iter_next_value(&iter))) {
    GVariant* inner = g_variant_get_variant(child);
    collect(inner, entries);
    g_variant_unref(inner);
    g_variant_unref(child);
  }
  g_variant_unref(properties);
  g_variant_unref(children);
}

}  // namespace

TrayOnBus::TrayOnBus() { bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr); }

TrayOnBus::~TrayOnBus() {
  if (bus_) g_object_unref(bus_);
}

bool TrayOnBus::find(pid_t pid) {
  if (!bus_) return false;
  for (const auto& name : bus_names(bus_)) {
    if (!name.starts_with(":") || pid_of(bus_, name) != pid) continue;
    for (const auto& node : child_nodes(bus_, name, kItemFolder)) {
      owner_ = name;
      item_path_ = std::string(kItemFolder) + "/" + node;
      menu_path_ = item_property("Menu").value_or("");
      if (!menu_path_.empty()) return true;
    }
  }
  return false;
}

std::optional<std::string> TrayOnBus::item_property(const char* name) {
  GVariant* reply = call(bus_, owner_, item_path_, "org.freedesktop.DBus.Properties", "Get",
                         g_variant_new("(ss)", kItemInterface, name), "(v)");
  if (!reply) return std::nullopt;
  GVariant* value = nullptr;
  g_variant_get(reply, "(v)", &value);
  std::optional<std::string> text;
  if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING) ||
      g_variant_is_of_type(value, G_VARIANT_TYPE_OBJECT_PATH))
    text = g_variant_get_string(value, nullptr);
  g_variant_unref(value);
  g_variant_unref(reply);
  return text;
}

std::optional<std::string> TrayOnBus::title() { return item_property("Title"); }

std::optional<std::string> TrayOnBus::icon_name() { return item_property("IconName"); }

std::vector<TrayMenuEntry> TrayOnBus::menu() {
  std::vector<TrayMenuEntry> entries;
  GVariant* reply =
      call(bus_, owner_, menu_path_, kMenuInterface, "GetLayout",
           g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)), "(u(ia{sv}av))");
  if (!reply) return entries;
  GVariant* layout = g_variant_get_child_value(reply, 1);
  collect(layout, entries);
  g_variant_unref(layout);
  g_variant_unref(reply);
  return entries;
}

// A menu being rebuilt may not show the entry yet, or refuse the id read a moment before:
// the click waits for the entry and is sent again on a refusal, never after a click that
// may have been taken.
bool TrayOnBus::click(const std::string& label) {
  bool clicked = false;
  eventually(
      [&] {
        for (const auto& entry : menu()) {
          if (entry.label != label) continue;
          GError* error = nullptr;
          GVariant* reply =
              call(bus_, owner_, menu_path_, kMenuInterface, "Event",
                   g_variant_new("(isvu)", entry.id, "clicked", g_variant_new_int32(0), 0u),
                   nullptr, &error);
          // An item that quits on the click may leave the bus before its reply goes out.
          clicked = reply != nullptr || g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NO_REPLY);
          if (reply) g_variant_unref(reply);
          // A refusal came back from the bus; a click that timed out may have been taken.
          const bool refused = !clicked && error && g_dbus_error_is_remote_error(error);
          g_clear_error(&error);
          return clicked || !refused;
        }
        return false;
      },
      std::chrono::seconds(20));
  return clicked;
}

}  // namespace ruvovi::testing
