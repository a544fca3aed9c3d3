#include "platform/package_kit.hpp"

#include <gio/gio.h>

#include <memory>

#include "platform/package_kit_words.hpp"

namespace ruvovi::packages {
namespace {

constexpr const char* kService = "org.freedesktop.PackageKit";
constexpr const char* kServicePath = "/org/freedesktop/PackageKit";
constexpr const char* kTransactionInterface = "org.freedesktop.PackageKit.Transaction";
constexpr int kCallTimeoutMs = 30000;
constexpr int kPresenceTimeoutMs = 3000;

// PackageKit's numbers: the exit of a finished transaction, the error of a refused
// authorisation, filters and transaction flags (bit fields of their enumerations).
constexpr guint32 kExitSuccess = 1;
constexpr guint32 kErrorNotAuthorized = 48;
constexpr guint32 kPropertyPercentUnknown = 101;
constexpr guint64 kFilterNewest = guint64{1} << 16;
constexpr guint64 kFilterArch = guint64{1} << 18;
constexpr guint64 kFlagOnlyTrusted = guint64{1} << 1;

struct ErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;
struct VariantUnref {
  void operator()(GVariant* value) const { g_variant_unref(value); }
};
using VariantPtr = std::unique_ptr<GVariant, VariantUnref>;

std::unexpected<PackageError> fault(PackageFault kind, std::string detail = {}) {
  return std::unexpected(PackageError{kind, std::move(detail)});
}

std::string remote_name(const GError* error) {
  gchar* name = g_dbus_error_get_remote_error(error);
  std::string out = name ? name : "";
  g_free(name);
  return out;
}

// The message without GDBus's "GDBus.Error:name: " prefix.
std::string plain_message(GError* error) {
  g_dbus_error_strip_remote_error(error);
  return error->message;
}

bool names_no_service(const GError* error) {
  const std::string name = remote_name(error);
  return name == "org.freedesktop.DBus.Error.ServiceUnknown" ||
         name == "org.freedesktop.DBus.Error.NameHasNoOwner";
}

// A private connection to the bus, its signals delivered to this thread's own
// context while the transaction runs.
class BusSession {
 public:
  static PackageResult<std::unique_ptr<BusSession>> open(const BusAddress& bus) {
    auto session = std::unique_ptr<BusSession>(new BusSession());
    GError* raw = nullptr;
    gchar* address = bus ? g_strdup(bus->c_str())
                         : g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SYSTEM, nullptr, &raw);
    if (!address) return fault(PackageFault::Unavailable, ErrorPtr(raw)->message);
    session->connection_ = g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &raw);
    g_free(address);
    if (!session->connection_) return fault(PackageFault::Unavailable, ErrorPtr(raw)->message);
    g_dbus_connection_set_exit_on_close(session->connection_, FALSE);
    return session;
  }

  ~BusSession() {
    if (connection_) {
      g_dbus_connection_close_sync(connection_, nullptr, nullptr);
      g_object_unref(connection_);
    }
    // Whatever the closed connection still queued runs before the context goes.
    while (g_main_context_iteration(context_, FALSE)) {
    }
    g_main_context_pop_thread_default(context_);
    g_main_context_unref(context_);
  }
  BusSession(const BusSession&) = delete;

  GDBusConnection* connection() const { return connection_; }
  GMainContext* context() const { return context_; }

  // One method call that waits for its reply; the error as GDBus gives it.
  std::expected<VariantPtr, ErrorPtr> call(const char* destination, const char* path,
                                           const char* interface, const char* method,
                                           GVariant* args, const char* reply_type,
                                           int timeout_ms = kCallTimeoutMs) {
    GError* raw = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(
        connection_, destination, path, interface, method, args,
        reply_type ? G_VARIANT_TYPE(reply_type) : nullptr,
        G_DBUS_CALL_FLAGS_ALLOW_INTERACTIVE_AUTHORIZATION, timeout_ms, nullptr, &raw);
    if (!reply) return std::unexpected(ErrorPtr(raw));
    return VariantPtr(reply);
  }

 private:
  BusSession() : context_(g_main_context_new()) { g_main_context_push_thread_default(context_); }

  GMainContext* context_;
  GDBusConnection* connection_ = nullptr;
};

// One PackageKit transaction, from its creation to its Finished signal.
class Transaction {
 public:
  Transaction(BusSession& session, const PackageLog& log) : session_(session), log_(log) {}
  ~Transaction() {
    for (guint id : subscriptions_) {
      g_dbus_connection_signal_unsubscribe(session_.connection(), id);
    }
    if (closed_handler_) g_signal_handler_disconnect(session_.connection(), closed_handler_);
  }
  Transaction(const Transaction&) = delete;

  // Creates the transaction and listens to it, before any of its work starts.
  PackageResult<void> create() {
    auto created =
        session_.call(kService, kServicePath, kService, "CreateTransaction", nullptr, "(o)");
    if (!created) {
      GError* error = created.error().get();
      if (names_no_service(error)) return fault(PackageFault::Unavailable, plain_message(error));
      return fault(PackageFault::CannotStart, plain_message(error));
    }
    const gchar* path = nullptr;
    g_variant_get(created->get(), "(&o)", &path);
    path_ = path;
    auto owner =
        session_.call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                      "GetNameOwner", g_variant_new("(s)", kService), "(s)");
    if (!owner) return fault(PackageFault::Interrupted, plain_message(owner.error().get()));
    const gchar* unique = nullptr;
    g_variant_get(owner->get(), "(&s)", &unique);
    owner_ = unique;
    listen();
    // Lets polkit ask the user; an older PackageKit without hints goes on without.
    (void)session_.call(owner_.c_str(), path_.c_str(), kTransactionInterface, "SetHints",
                        g_variant_new_parsed("(@as ['interactive=true'],)"), nullptr);
    return {};
  }

  // Calls the transaction's method and waits for the transaction to end.
  PackageResult<void> run(const char* method, GVariant* args) {
    auto called =
        session_.call(owner_.c_str(), path_.c_str(), kTransactionInterface, method, args, nullptr);
    if (!called) {
      GError* error = called.error().get();
      if (remote_name(error).ends_with(".RefusedByPolicy")) {
        return fault(PackageFault::Refused, plain_message(error));
      }
      return fault(PackageFault::CannotStart, plain_message(error));
    }
    while (!finished_ && !gone_) g_main_context_iteration(session_.context(), TRUE);
    if (!finished_) return fault(PackageFault::Interrupted, gone_detail_);
    if (exit_ == kExitSuccess) return {};
    if (error_code_ == kErrorNotAuthorized) return fault(PackageFault::Refused, error_detail_);
    return fault(PackageFault::Failed, error_detail_);
  }

  std::vector<FoundPackage> packages;

 private:
  void listen() {
    GDBusConnection* bus = session_.connection();
    subscriptions_.push_back(g_dbus_connection_signal_subscribe(
        bus, owner_.c_str(), kTransactionInterface, nullptr, path_.c_str(), nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE, on_transaction_signal, this, nullptr));
    subscriptions_.push_back(g_dbus_connection_signal_subscribe(
        bus, owner_.c_str(), "org.freedesktop.DBus.Properties", "PropertiesChanged", path_.c_str(),
        kTransactionInterface, G_DBUS_SIGNAL_FLAGS_NONE, on_properties_changed, this, nullptr));
    subscriptions_.push_back(g_dbus_connection_signal_subscribe(
        bus, "org.freedesktop.DBus", "org.freedesktop.DBus", "NameOwnerChanged",
        "/org/freedesktop/DBus", kService, G_DBUS_SIGNAL_FLAGS_NONE, on_owner_changed, this,
        nullptr));
    closed_handler_ = g_signal_connect(bus, "closed", G_CALLBACK(on_closed), this);
  }

  void say(std::string_view line) const {
    if (log_) log_(line);
  }

  void package(guint32 info, const gchar* id) {
    FoundPackage found{id, info == 1};
    std::string line(package_info_word(info));
    line += " ";
    line += found.name();
    line += " ";
    line += found.version();
    say(line);
    packages.push_back(std::move(found));
  }

  static void on_transaction_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                    const gchar* member, GVariant* args, gpointer self_ptr) {
    auto& self = *static_cast<Transaction*>(self_ptr);
    const std::string_view name = member;
    if (name == "Package" && g_variant_is_of_type(args, G_VARIANT_TYPE("(uss)"))) {
      guint32 info = 0;
      const gchar* id = nullptr;
      g_variant_get(args, "(u&s&s)", &info, &id, nullptr);
      self.package(info, id);
    } else if (name == "ErrorCode" && g_variant_is_of_type(args, G_VARIANT_TYPE("(us)"))) {
      const gchar* details = nullptr;
      g_variant_get(args, "(u&s)", &self.error_code_, &details);
      self.error_detail_ = details;
      self.say(details);
    } else if (name == "Finished" && g_variant_is_of_type(args, G_VARIANT_TYPE("(uu)"))) {
      g_variant_get(args, "(uu)", &self.exit_, nullptr);
      self.finished_ = true;
    } else if (name == "Destroy") {
      self.gone_ = true;
    }
  }

  static void on_properties_changed(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                    const gchar*, GVariant* args, gpointer self_ptr) {
    auto& self = *static_cast<Transaction*>(self_ptr);
    if (!g_variant_is_of_type(args, G_VARIANT_TYPE("(sa{sv}as)"))) return;
    VariantPtr changed(g_variant_get_child_value(args, 1));
    guint32 value = 0;
    if (g_variant_lookup(changed.get(), "Status", "u", &value) && value != self.status_) {
      self.status_ = value;
      self.say(transaction_status_word(value));
    }
    if (g_variant_lookup(changed.get(), "Percentage", "u", &value) &&
        value != kPropertyPercentUnknown && value != self.percentage_) {
      self.percentage_ = value;
      self.say(std::to_string(value) + "%");
    }
  }

  static void on_owner_changed(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                               const gchar*, GVariant* args, gpointer self_ptr) {
    auto& self = *static_cast<Transaction*>(self_ptr);
    const gchar* new_owner = nullptr;
    g_variant_get(args, "(&s&s&s)", nullptr, nullptr, &new_owner);
    if (self.owner_ != new_owner) self.gone_ = true;
  }

  static void on_closed(GDBusConnection*, gboolean, GError* error, gpointer self_ptr) {
    auto& self = *static_cast<Transaction*>(self_ptr);
    self.gone_ = true;
    if (error) self.gone_detail_ = error->message;
  }

  BusSession& session_;
  const PackageLog& log_;
  std::string path_;
  std::string owner_;
  std::vector<guint> subscriptions_;
  gulong closed_handler_ = 0;
  bool finished_ = false;
  bool gone_ = false;
  std::string gone_detail_;
  guint32 exit_ = 0;
  guint32 error_code_ = 0;
  std::string error_detail_;
  guint32 status_ = 0;
  guint32 percentage_ = kPropertyPercentUnknown;
};

// The id's field `at` ("name;version;arch;data").
std::string_view id_field(std::string_view id, int at) {
  for (; at > 0; --at) {
    const auto split = id.find(';');
    if (split == std::string_view::npos) return {};
    id.remove_prefix(split + 1);
  }
  return id.substr(0, id.find(';'));
}

template <class Work>
auto with_transaction(const BusAddress& bus, const PackageLog& log, Work work)
    -> decltype(work(std::declval<Transaction&>())) {
  auto session = BusSession::open(bus);
  if (!session) return std::unexpected(session.error());
  Transaction transaction(**session, log);
  if (auto created = transaction.create(); !created) return std::unexpected(created.error());
  return work(transaction);
}

}  // namespace

std::string_view FoundPackage::name() const { return id_field(id, 0); }
std::string_view FoundPackage::version() const { return id_field(id, 1); }

bool package_service_present(const BusAddress& bus) {
  auto session = BusSession::open(bus);
  if (!session) return false;
  auto& dbus = **session;
  auto owned = dbus.call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                         "NameHasOwner", g_variant_new("(s)", kService), "(b)", kPresenceTimeoutMs);
  if (!owned) return false;
  gboolean has_owner = FALSE;
  g_variant_get(owned->get(), "(b)", &has_owner);
  if (has_owner) return true;
  auto startable =
      dbus.call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                "ListActivatableNames", nullptr, "(as)", kPresenceTimeoutMs);
  if (!startable) return false;
  VariantPtr names(g_variant_get_child_value(startable->get(), 0));
  const gsize count = g_variant_n_children(names.get());
  for (gsize at = 0; at < count; ++at) {
    const gchar* name = nullptr;
    g_variant_get_child(names.get(), at, "&s", &name);
    if (std::string_view(name) == kService) return true;
  }
  return false;
}

PackageResult<std::vector<FoundPackage>> resolve_package(const BusAddress& bus,
                                                         const std::string& name,
                                                         const PackageLog& log) {
  return with_transaction(
      bus, log, [&](Transaction& transaction) -> PackageResult<std::vector<FoundPackage>> {
        const gchar* names[] = {name.c_str(), nullptr};
        auto done =
            transaction.run("Resolve", g_variant_new("(t^as)", kFilterNewest | kFilterArch, names));
        if (!done) return std::unexpected(done.error());
        return std::move(transaction.packages);
      });
}

PackageResult<void> install_package(const BusAddress& bus, const std::string& id,
                                    const PackageLog& log) {
  return with_transaction(bus, log, [&](Transaction& transaction) {
    const gchar* ids[] = {id.c_str(), nullptr};
    return transaction.run("InstallPackages", g_variant_new("(t^as)", kFlagOnlyTrusted, ids));
  });
}

}  // namespace ruvovi::packages
