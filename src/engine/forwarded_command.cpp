#include "engine/forwarded_command.hpp"

#include "core/app.hpp"
#include "engine/agent_host.hpp"
#include "engine/zoz_state.hpp"

namespace ruvovi::engine {

ForwardedArg kind_checked_arg(std::string key, bool (*accepts)(const Json&), std::string expected) {
  return {key, [key, accepts, expected](const Args& args) -> Result<std::optional<Json>> {
            auto value = args.required<Json>(key);
            if (!value) return fail(value.error());
            if (!accepts(*value)) return fail(args.wrap(key, invalid_type_kind(*value, expected)));
            return std::optional<Json>(std::move(*value));
          }};
}

ForwardedArg secret_text_arg(std::string key) {
  return kind_checked_arg(
      std::move(key), [](const Json& value) { return value.is_string(); }, "a string");
}

ForwardedArg map_or_null_arg(std::string key) {
  return kind_checked_arg(
      std::move(key), [](const Json& value) { return value.is_object() || value.is_null(); },
      "a map");
}

void send_input_as_request(Json& request) {
  Json input = std::move(request["input"]);
  if (input.is_null()) input = Json::object();
  input["method"] = std::move(request["method"]);
  request = std::move(input);
}

Result<EngineChoice> input_as_local_request(Json& request, ZozState&) {
  send_input_as_request(request);
  return EngineChoice::Local;
}

Result<Json> build_forwarded_request(const ForwardedCommand& command, const Args& args) {
  Json request = {{"method", command.method}};
  for (const ForwardedArg& arg : command.args) {
    auto member = arg.decode(args);
    if (!member) return fail(member.error());
    if (*member) request[arg.key] = std::move(**member);
  }
  return request;
}

CommandRow forwarded_row(ForwardedCommand command) {
  std::string name = command.name;
  return async_row(
      std::move(name),
      [command = std::move(command)](Invocation& invocation) -> asio::awaitable<Result<Answer>> {
        ZozState* state = invocation.app.states.get<ZozState>();
        if (!state)
          co_return fail("state not managed for field `state` on command `" + invocation.command +
                         "`");
        auto request = build_forwarded_request(command, invocation.args);
        if (!request) co_return fail(request.error());
        EngineChoice engine = EngineChoice::Local;
        if (command.hook) {
          auto chosen = command.hook(*request, *state);
          if (!chosen) co_return fail(chosen.error());
          engine = *chosen;
        }
        auto reply = co_await agent_host_request(invocation.app, *state, std::move(*request),
                                                 engine == EngineChoice::RemoteRun);
        if (!reply) co_return fail(reply.error());
        co_return Answer(std::move(*reply));
      });
}

}  // namespace ruvovi::engine
