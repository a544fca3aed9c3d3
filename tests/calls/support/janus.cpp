#include "support/janus.hpp"

namespace ruvovi::testing {

Janus::Janus() : driver_(RUVOVI_JANUS_DRIVER_SCRIPT) {}

Result<Json> Janus::reply(const std::string& handle) {
  // Generous: a loaded two-core machine is slow with a first negotiation.
  auto got = driver_.wait_for(
      [&](const Json& e) {
        return e["event"] == "error" || (e.value("handle", Json()) == handle &&
                                         (e["event"] == "attached" || e["event"] == "reply"));
      },
      std::chrono::seconds(60));
  if (!got) return fail("Janus did not answer for " + handle);
  if ((*got)["event"] == "error") return fail((*got)["message"].get<std::string>());
  return *got;
}

Result<void> Janus::attach(const std::string& handle, const std::string& plugin) {
  driver_.send({{"op", "attach"}, {"handle", handle}, {"plugin", plugin}});
  auto attached = reply(handle);
  if (!attached) return fail(std::move(attached.error()));
  return {};
}

Result<Json> Janus::message(const std::string& handle, const Json& body, const Json& jsep) {
  Json command = {{"op", "message"}, {"handle", handle}, {"body", body}};
  if (!jsep.is_null()) command["jsep"] = jsep;
  driver_.send(command);
  return reply(handle);
}

std::optional<Json> Janus::wait_event(const std::string& handle, const std::string& type) {
  return driver_.wait_for([&](const Json& e) {
    return e["event"] == "janus" && e["handle"] == handle && e["janus"] == type;
  });
}

void Janus::kill() {
  driver_.send({{"op", "kill"}});
  driver_.wait_event("killed");
}

}  // namespace ruvovi::testing
