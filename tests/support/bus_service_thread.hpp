#pragma once
// A test's own D-Bus service on a thread of its own: its own main context and loop,
// a private connection to the bus, the objects the service registers and the
// well-known name it asks for.
#include <gio/gio.h>

#include <functional>
#include <future>
#include <string>
#include <thread>

namespace ruvovi::testing {

class BusServiceThread {
 public:
  // `serve` registers the service's objects, on the service's thread, before the
  // name is asked for.
  BusServiceThread(std::string address, std::string name,
                   std::function<void(GDBusConnection*)> serve) {
    std::promise<bool> ready;
    auto owned = ready.get_future();
    thread_ = std::thread([this, &ready, address = std::move(address), name = std::move(name),
                           serve = std::move(serve)] { run(address, name, serve, ready); });
    owns_name_ = owned.get();
  }
  ~BusServiceThread() {
    // Runs inside the loop, so it cannot come before the loop starts.
    g_main_context_invoke(
        context_,
        [](gpointer loop) {
          g_main_loop_quit(static_cast<GMainLoop*>(loop));
          return G_SOURCE_REMOVE;
        },
        loop_);
    thread_.join();
  }
  BusServiceThread(const BusServiceThread&) = delete;

  bool owns_name() const { return owns_name_; }

  // The session bus's address, or the empty text.
  static std::string session_address() {
    char* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    std::string out = address ? address : "";
    g_free(address);
    return out;
  }

 private:
  void run(const std::string& address, const std::string& name,
           const std::function<void(GDBusConnection*)>& serve, std::promise<bool>& ready) {
    GMainContext* context = context_ = g_main_context_new();
    g_main_context_push_thread_default(context);
    loop_ = g_main_loop_new(context, false);
    GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    bool owned = false;
    if (connection) {
      g_dbus_connection_set_exit_on_close(connection, false);
      serve(connection);
      GVariant* reply = g_dbus_connection_call_sync(
          connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
          "RequestName", g_variant_new("(su)", name.c_str(), 4u), G_VARIANT_TYPE("(u)"),
          G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
      guint32 result = 0;
      if (reply) g_variant_get(reply, "(u)", &result);
      owned = result == 1;  // the primary owner
      if (reply) g_variant_unref(reply);
    }
    ready.set_value(owned);
    g_main_loop_run(loop_);
    if (connection) {
      g_dbus_connection_close_sync(connection, nullptr, nullptr);
      g_object_unref(connection);
    }
    g_main_loop_unref(loop_);
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
  }

  std::thread thread_;
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  bool owns_name_ = false;
};

}  // namespace ruvovi::testing
