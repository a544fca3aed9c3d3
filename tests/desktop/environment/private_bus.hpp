/*
 * Runs a real dbus-daemon on a configuration written to a temporary folder, and asks it questions
 * over short-lived GDBus connections. The constructor writes the configuration, starts the daemon
 * and polls until the bus answers; the destructor kills the daemon before the folder goes.
 * Services can be added while it runs, by writing a file and having the daemon read its
 * configuration again.
 */
#pragma once
// A message bus of the test's own, in a temporary folder: its socket, and a folder
// of services it starts on demand.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "platform/child_process.hpp"
#include "support/temp_folder.hpp"

namespace ruvovi::testing {

class PrivateBus {
 public:
  // Its policy lets everyone do everything.
  PrivateBus() {
    std::filesystem::create_directories(folder_ / "services");
    // The unnamed stream closes at the end of the statement, so the file is complete before the
    // daemon reads it.
    std::ofstream(folder_ / "bus.conf")
        << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig><type>session</type>\n"
        << "<listen>unix:path=" << socket().string() << "</listen>\n"
        << "<auth>EXTERNAL</auth>\n"
        << "<servicedir>" << (folder_ / "services").string() << "</servicedir>\n"
        << kOpenPolicy << "</busconfig>\n";
    // With --nofork the daemon stays our direct child, so the kill and wait in the destructor
    // reach it.
    auto started = spawn_child({.program = "/usr/bin/dbus-daemon",
                                .args = {"--nofork", "--nopidfile", "--syslog-only",
                                         "--config-file=" + (folder_ / "bus.conf").string()},
                                .environment = Environment::process(),
                                .stderr_mode = StdioInherit{}});
    if (!started) throw std::runtime_error(started.error());
    daemon_ = std::move(*started);
    // The socket's file comes with bind(), before the bus listens: wait for an answer.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // The bus owns this name itself. name_owned gives false when it can't connect, so one loop
    // covers both a missing socket and one that doesn't listen yet.
    while (!name_owned("org.freedesktop.DBus") && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Asks again because the loop may have ended on the deadline. A failure is noted but does not
    // stop the constructor.
    EXPECT_TRUE(name_owned("org.freedesktop.DBus")) << "the test's bus did not start";
  }
  ~PrivateBus() {
    daemon_->kill();
    // Reaps the child, and comes before folder_ is removed with the members.
    daemon_->wait();
  }
  PrivateBus(const PrivateBus&) = delete;

  std::string address() const { return "unix:path=" + socket().string(); }
  // A service the bus starts when its name is first asked for.
  void add_service(const std::string& name, const std::string& exec) const {
    std::ofstream(folder_ / "services" / (name + ".service"))
        << "[D-BUS Service]\nName=" << name << "\nExec=" << exec << "\n";
    // --print-reply makes dbus-send wait for the bus's answer, so its exit status tells whether
    // the reload was accepted.
    auto reload =
        spawn_child({.program = "/usr/bin/dbus-send",
                     .args = {"--bus=" + address(), "--print-reply", "--dest=org.freedesktop.DBus",
                              "/org/freedesktop/DBus", "org.freedesktop.DBus.ReloadConfig"},
                     .environment = Environment::process()});
    EXPECT_TRUE(reload && (*reload)->wait().success()) << "the bus did not read its services";
  }
  const std::filesystem::path& folder() const { return folder_.path(); }
  // False also covers a failed connection and a reply that takes over five seconds. Asking does
  // not start an activatable service.
  bool name_owned(const std::string& name) const {
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        address().c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    if (!bus) return false;
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "NameHasOwner", g_variant_new("(s)", name.c_str()), G_VARIANT_TYPE("(b)"),
        G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    gboolean owned = FALSE;
    if (reply) {
      g_variant_get(reply, "(b)", &owned);
      g_variant_unref(reply);
    }
    g_dbus_connection_close_sync(bus, nullptr, nullptr);
    g_object_unref(bus);
    return owned;
  }

 private:
  static inline const std::string kOpenPolicy =
      "<policy context=\"default\"><allow user=\"*\"/><allow own=\"*\"/>"
      "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
      "</policy>\n";

  std::filesystem::path socket() const { return folder_ / "bus"; }

  TempFolder folder_{"ruvovi-bus-"};
  std::unique_ptr<ChildProcess> daemon_;
};

}  // namespace ruvovi::testing
