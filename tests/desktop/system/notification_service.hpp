#pragma once
// A notification service of the test's own on the session bus: it shows (records)
// what it is sent, or refuses every notification with a D-Bus error.
#include <gio/gio.h>

#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/bus_service_thread.hpp"

namespace ruvovi::testing {

class NotificationService {
 public:
  // With a refusal text, every notification fails with it.
  explicit NotificationService(std::optional<std::string> refusal = std::nullopt)
      : refusal_(std::move(refusal)) {}
  NotificationService(const NotificationService&) = delete;

  bool owns_name() const { return service_.owns_name(); }
  std::vector<std::pair<std::string, std::string>> shown() {
    std::lock_guard lock(mutex_);
    return shown_;
  }

 private:
  static constexpr const char* kInterface = R"(<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/>
      <arg type="u" direction="out"/>
    </method>
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
  </interface>
</node>)";

  static void on_call(GDBusConnection*, const char*, const char*, const char*, const char* method,
                      GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self) {
    static_cast<NotificationService*>(self)->answer(method, parameters, invocation);
  }

  void answer(const std::string& method, GVariant* parameters, GDBusMethodInvocation* invocation) {
    if (method == "GetServerInformation") {
      g_dbus_method_invocation_return_value(invocation,
                                            g_variant_new("(ssss)", "test", "test", "1", "1.2"));
    } else if (method == "GetCapabilities") {
      const char* none[] = {nullptr};
      g_dbus_method_invocation_return_value(invocation,
                                            g_variant_new("(^as)", const_cast<char**>(none)));
    } else if (method == "Notify" && refusal_) {
      g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.Failed",
                                                 refusal_->c_str());
    } else if (method == "Notify") {
      const char *summary = nullptr, *body = nullptr;
      g_variant_get_child(parameters, 3, "&s", &summary);
      g_variant_get_child(parameters, 4, "&s", &body);
      {
        std::lock_guard lock(mutex_);
        shown_.emplace_back(summary, body);
      }
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", 1u));
    } else {
      g_dbus_method_invocation_return_value(invocation, nullptr);
    }
  }

  void serve(GDBusConnection* connection) {
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kInterface, nullptr);
    const GDBusInterfaceVTable vtable{on_call, nullptr, nullptr, {}};
    g_dbus_connection_register_object(connection, "/org/freedesktop/Notifications",
                                      node->interfaces[0], &vtable, this, nullptr, nullptr);
    g_dbus_node_info_unref(node);
  }

  std::optional<std::string> refusal_;
  std::mutex mutex_;
  std::vector<std::pair<std::string, std::string>> shown_;
  // Last: its thread ends before the members it answers from.
  BusServiceThread service_{BusServiceThread::session_address(), "org.freedesktop.Notifications",
                            [this](GDBusConnection* connection) { serve(connection); }};
};

}  // namespace ruvovi::testing
