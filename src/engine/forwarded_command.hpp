#pragma once
// A command that only forwards its arguments to the engine is a row: its name, the
// engine method, and its arguments in decoding order. A row may add a hook that
// shapes the request or chooses the engine.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/args.hpp"
#include "core/command.hpp"
#include "core/json.hpp"

namespace ruvovi::engine {

class ZozState;

// One argument: decodes its key and gives the request member, or nothing to leave
// the member out.
struct ForwardedArg {
  std::string key;
  std::function<Result<std::optional<Json>>(const Args& args)> decode;
};

template <class T>
ForwardedArg required_arg(std::string key) {
  return {key, [key](const Args& args) -> Result<std::optional<Json>> {
            auto value = args.required<T>(key);
            if (!value) return fail(value.error());
            return std::optional<Json>(Json(std::move(*value)));
          }};
}

// Absent or null sends `when_absent` (null unless the row says otherwise; nothing
// leaves the member out).
template <class T>
ForwardedArg optional_arg(std::string key, std::optional<Json> when_absent = Json()) {
  return {key, [key, when_absent](const Args& args) -> Result<std::optional<Json>> {
            auto value = args.optional<T>(key);
            if (!value) return fail(value.error());
            if (!*value) return when_absent;
            return std::optional<Json>(Json(std::move(**value)));
          }};
}

inline ForwardedArg text_arg(std::string key) { return required_arg<std::string>(std::move(key)); }
inline ForwardedArg flag_arg(std::string key) { return required_arg<bool>(std::move(key)); }
// Any JSON value, null included; the key must be present.
inline ForwardedArg value_arg(std::string key) { return required_arg<Json>(std::move(key)); }

// A JSON value whose type is checked by `accepts`; a wrong one is refused naming
// only its kind, as the value may hold a secret.
ForwardedArg kind_checked_arg(std::string key, bool (*accepts)(const Json&), std::string expected);
// A text that may be a secret (a token, a typed-in value).
ForwardedArg secret_text_arg(std::string key);
// An object, or null; the key must be present.
ForwardedArg map_or_null_arg(std::string key);

// Which engine a request goes to.
enum class EngineChoice { Local, RemoteRun };

// Runs after the request is built: may reshape it and chooses the engine.
using RequestHook = std::function<Result<EngineChoice>(Json& request, ZozState& state)>;

struct ForwardedCommand {
  std::string name;
  std::string method;
  std::vector<ForwardedArg> args;
  RequestHook hook;  // none: the local engine, the request as built
};

CommandRow forwarded_row(ForwardedCommand command);

// Makes the request its `input` member itself (null becomes {}), with "method" kept.
void send_input_as_request(Json& request);
// A hook doing only that, for the local engine.
Result<EngineChoice> input_as_local_request(Json& request, ZozState& state);

// Decodes the arguments in order and builds the request; the first failing
// argument's text is the rejection.
Result<Json> build_forwarded_request(const ForwardedCommand& command, const Args& args);

}  // namespace ruvovi::engine
