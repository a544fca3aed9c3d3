/*
 * Plays a scripted PackageKit to whoever calls it over D-Bus. A CreateTransaction registers a new
 * object at a numbered path. A Resolve or InstallPackages on that path is recorded, then answered,
 * then followed by the scene's signals and the closing Finished and Destroy, unless the scene
 * refuses the call or drops the connection. The handlers run on the bus service's thread while a
 * test reads the recorded calls from its own, so that list sits behind a mutex. The scene is set
 * at construction and only read afterwards.
 */
#pragma once
// A stand-in of PackageKit on a bus of the test's own: it creates transactions and
// answers Resolve and InstallPackages with the signals its scene lists, and records
// every call it was sent.
#include <gio/gio.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/bus_service_thread.hpp"

namespace ruvovi::testing {

// The kind decides which fields count: Package and Error send both number and text, Status and
// Percentage send the number alone, and Vanish uses neither.
struct StandInSignal {
  // Vanish is not sent as a signal: it closes the connection, so the entries after it and the
  // Finished are never sent.
  enum Kind { Package, Status, Percentage, Error, Vanish } kind;
  std::uint32_t number = 0;  // info, status, percentage or error code
  std::string text;          // package id or error details
};

struct StandInScene {
  // The list is replayed whatever package was asked for. An empty one sends Finished alone, which
  // is how a scene says that the package does not exist.
  std::vector<StandInSignal> resolve;  // the signals of every Resolve, then Finished
  std::vector<StandInSignal> install;  // the signals of every InstallPackages, then Finished
  // Goes out in Finished as it stands. An Error in the install list does not change it, so a scene
  // that fails sets both.
  std::uint32_t install_exit = 1;      // success
  // A D-Bus error name that CreateTransaction or InstallPackages answers with.
  std::optional<std::string> create_error;
  // Replaces the reply, so no signal and no Finished follow. The call has been recorded and
  // before_install has run by then.
  std::optional<std::string> install_error;
  // Runs on the stand-in's thread before it answers an InstallPackages.
  std::function<void()> before_install;
};

// PackageKit's numbers the scenes use.
inline constexpr std::uint32_t kInfoInstalled = 1, kInfoAvailable = 2, kInfoDownloading = 10,
                               kInfoInstalling = 12, kInfoFinished = 18;
inline constexpr std::uint32_t kStatusDownload = 8, kStatusInstall = 9, kStatusWaitingForAuth = 31;
inline constexpr std::uint32_t kExitFailed = 2;
inline constexpr std::uint32_t kErrorNotAuthorized = 48, kErrorPackageDownloadFailed = 10;

class PackageKitStandIn {
 public:
  PackageKitStandIn(const std::string& address, StandInScene scene)
      : scene_(std::move(scene)),
        service_(address, "org.freedesktop.PackageKit",
                 [this](GDBusConnection* connection) { serve(connection); }) {}
  // Declaring the copy constructor also suppresses the move. The object must keep its address,
  // because the callback and the registered D-Bus objects hold it as a raw pointer.
  PackageKitStandIn(const PackageKitStandIn&) = delete;

  bool owns_name() const { return service_.owns_name(); }
  // "Resolve 327680 git", "InstallPackages 2 git;2.39;amd64;debian", "SetHints interactive=true".
  std::vector<std::string> calls() {
    // The copy is made under the lock, so the caller can walk it while the service thread goes on
    // appending.
    std::lock_guard lock(mutex_);
    return calls_;
  }

 private:
  // GIO checks incoming calls against this description and refuses unknown methods itself, so
  // on_manager_call doesn't look at the method's name.
  static constexpr const char* kManagerXml = R"(<node>
  <interface name="org.freedesktop.PackageKit">
    <method name="CreateTransaction"><arg type="o" direction="out"/></method>
  </interface></node>)";
  // Resolve and InstallPackages take the same argument types, which lets on_transaction_call read
  // both with one piece of code.
  static constexpr const char* kTransactionXml = R"(<node>
  <interface name="org.freedesktop.PackageKit.Transaction">
    <method name="SetHints"><arg type="as" direction="in"/></method>
    <method name="Resolve"><arg type="t" direction="in"/><arg type="as" direction="in"/></method>
    <method name="InstallPackages">
      <arg type="t" direction="in"/><arg type="as" direction="in"/>
    </method>
    <signal name="Package"><arg type="u"/><arg type="s"/><arg type="s"/></signal>
    <signal name="ErrorCode"><arg type="u"/><arg type="s"/></signal>
    <signal name="Finished"><arg type="u"/><arg type="u"/></signal>
    <signal name="Destroy"/>
  </interface></node>)";

  // Puts up only the manager object. Transaction objects are added by on_manager_call as clients
  // ask for them.
  void serve(GDBusConnection* connection) {
    GDBusNodeInfo* manager_info = g_dbus_node_info_new_for_xml(kManagerXml, nullptr);
    static const GDBusInterfaceVTable manager{on_manager_call, nullptr, nullptr, {}};
    g_dbus_connection_register_object(connection, "/org/freedesktop/PackageKit",
                                      manager_info->interfaces[0], &manager, this, nullptr,
                                      nullptr);
    // The registration holds its own reference to the interface description, so this one can be
    // given back.
    g_dbus_node_info_unref(manager_info);
  }

  // The lock is gone when this returns, so a before_install that blocks afterwards does not hold
  // up calls().
  void record(std::string call) {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
  }

  static void on_manager_call(GDBusConnection* bus, const gchar*, const gchar*, const gchar*,
                              const gchar*, GVariant*, GDBusMethodInvocation* invocation,
                              gpointer self_ptr) {
    auto& self = *static_cast<PackageKitStandIn*>(self_ptr);
    self.record("CreateTransaction");
    // The call is already recorded, so a refused one still shows in calls(). No number is used up
    // and no object is registered.
    if (self.scene_.create_error) {
      g_dbus_method_invocation_return_dbus_error(invocation, self.scene_.create_error->c_str(),
                                                 "no transaction for you");
      return;
    }
    // The counter is raised before use: the first transaction is "/1_standin" and the second
    // "/2_standin".
    const std::string path = "/" + std::to_string(++self.transactions_) + "_standin";
    static const GDBusInterfaceVTable transaction{on_transaction_call, nullptr, nullptr, {}};
    // Registered before the path is sent back, so the client can't call an object that isn't there
    // yet.
    g_dbus_connection_register_object(bus, path.c_str(), self.transaction_info_->interfaces[0],
                                      &transaction, self_ptr, nullptr, nullptr);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", path.c_str()));
  }

  // Joins with commas: "a" and "b" give "a,b", and an empty array gives an empty string.
  static std::string joined(GVariant* texts) {
    std::string out;
    GVariantIter iter;
    g_variant_iter_init(&iter, texts);
    const gchar* text = nullptr;
    // "&s" lends a pointer into the variant, so nothing is freed here, but texts must outlive the
    // loop.
    while (g_variant_iter_next(&iter, "&s", &text))
      out += (out.empty() ? "" : ",") + std::string(text);
    return out;
  }

  static void on_transaction_call(GDBusConnection* bus, const gchar*, const gchar* path,
                                  const gchar*, const gchar* method, GVariant* args,
                                  GDBusMethodInvocation* invocation, gpointer self_ptr) {
    auto& self = *static_cast<PackageKitStandIn*>(self_ptr);
    const std::string name = method;
    if (name == "SetHints") {
      GVariant* hints = g_variant_get_child_value(args, 0);
      self.record("SetHints " + joined(hints));
      g_variant_unref(hints);
      g_dbus_method_invocation_return_value(invocation, nullptr);
      return;
    }
    guint64 number = 0;
    g_variant_get_child(args, 0, "t", &number);
    GVariant* texts = g_variant_get_child_value(args, 1);
    self.record(name + " " + std::to_string(number) + " " + joined(texts));
    g_variant_unref(texts);
    const bool install = name == "InstallPackages";
    // The client's call stays unanswered while this runs, so a blocking hook holds the install at
    // this point.
    if (install && self.scene_.before_install) self.scene_.before_install();
    if (install && self.scene_.install_error) {
      g_dbus_method_invocation_return_dbus_error(invocation, self.scene_.install_error->c_str(),
                                                 "refused by the stand-in");
      return;
    }
    // The reply goes out before the signals, so the client knows the call was accepted before it
    // hears of progress or the end.
    g_dbus_method_invocation_return_value(invocation, nullptr);
    for (const StandInSignal& signal : install ? self.scene_.install : self.scene_.resolve) {
      if (signal.kind == StandInSignal::Vanish) {
        // Emitting only queues a signal. Without the flush, closing could lose the ones before the
        // Vanish, such as a 10 percent that the client should still see.
        g_dbus_connection_flush_sync(bus, nullptr, nullptr);
        g_dbus_connection_close_sync(bus, nullptr, nullptr);
        return;
      }
      self.emit(bus, path, signal);
    }
    // A Resolve reports 1 here whatever install_exit holds.
    emit_on(bus, path, "Finished",
            g_variant_new("(uu)", install ? self.scene_.install_exit : 1u, 10u));
    emit_on(bus, path, "Destroy", nullptr);
  }

  // With no destination the signal is broadcast. A floating args is consumed by the call, and null
  // stands for a signal without arguments, as Destroy is.
  static void emit_on(GDBusConnection* bus, const char* path, const char* member, GVariant* args) {
    g_dbus_connection_emit_signal(bus, nullptr, path, "org.freedesktop.PackageKit.Transaction",
                                  member, args, nullptr);
  }

  void emit(GDBusConnection* bus, const char* path, const StandInSignal& signal) {
    switch (signal.kind) {
      case StandInSignal::Package:
        emit_on(bus, path, "Package",
                g_variant_new("(uss)", signal.number, signal.text.c_str(), "a summary"));
        return;
      case StandInSignal::Error:
        emit_on(bus, path, "ErrorCode", g_variant_new("(us)", signal.number, signal.text.c_str()));
        return;
      case StandInSignal::Status:
      // These two travel as property changes, so the signal belongs to the standard Properties
      // interface and names the transaction's interface in its first argument.
      case StandInSignal::Percentage: {
        GVariantBuilder changed;
        g_variant_builder_init(&changed, G_VARIANT_TYPE("a{sv}"));
        g_variant_builder_add(&changed, "{sv}",
                              signal.kind == StandInSignal::Status ? "Status" : "Percentage",
                              g_variant_new_uint32(signal.number));
        // Stays empty, but the signal's signature has a third part that must be filled.
        // g_variant_new consumes both builders, so neither is cleared.
        GVariantBuilder invalidated;
        g_variant_builder_init(&invalidated, G_VARIANT_TYPE("as"));
        g_dbus_connection_emit_signal(
            bus, nullptr, path, "org.freedesktop.DBus.Properties", "PropertiesChanged",
            g_variant_new("(sa{sv}as)", "org.freedesktop.PackageKit.Transaction", &changed,
                          &invalidated),
            nullptr);
        return;
      }
      // on_transaction_call deals with Vanish before it gets here; the case keeps the switch
      // complete.
      case StandInSignal::Vanish:
        return;
    }
  }

  struct NodeInfoUnref {
    void operator()(GDBusNodeInfo* info) const { g_dbus_node_info_unref(info); }
  };

  StandInScene scene_;
  // Parsed once and shared by all transactions. It stands before service_, so it is ready when
  // that thread starts to answer.
  std::unique_ptr<GDBusNodeInfo, NodeInfoUnref> transaction_info_{
      g_dbus_node_info_new_for_xml(kTransactionXml, nullptr)};
  // Only on_manager_call touches it, so it needs no lock.
  int transactions_ = 0;
  std::mutex mutex_;
  std::vector<std::string> calls_;
  // Last: its thread ends before the members it answers from.
  BusServiceThread service_;
};

}  // namespace ruvovi::testing
