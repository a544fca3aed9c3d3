#include "engine/agent_host.hpp"

#include <exception>

#include "core/app.hpp"
#include "engine/engine_request.hpp"
#include "engine/stderr_tail.hpp"

namespace ruvovi::engine {
namespace {

// Runs a step on the calling worker when it cannot hold it up; otherwise on the
// blocking pool, so that a slow engine start never takes a worker thread.
template <class Step>
asio::awaitable<Result<void>> run_step(App& app, Step step) {
  if (auto done = step(SlotWait::TryOnly)) co_return std::move(*done);
  try {
    co_return co_await app.runtime.blocking([&step] { return *step(SlotWait::Block); });
  } catch (const std::exception& error) {
    co_return fail(error.what());
  }
}

// The session a "prompt" starts once it is answered.
std::optional<std::string> session_opened_by(const Json& request) {
  const auto method = request.find("method");
  const auto key = request.find("sessionKey");
  if (method == request.end() || *method != "prompt" || key == request.end() || !key->is_string())
    return std::nullopt;
  return key->get<std::string>();
}

}  // namespace

std::optional<Result<void>> send_engine_request(ZozState& state, bool remote, const std::string& id,
                                                const std::string& line, const ReplyChannel& reply,
                                                SlotWait wait,
                                                const std::optional<std::string>& opens_session) {
  EngineSlot& chosen = state.slot(remote);
  std::unique_lock lock(chosen.mutex, std::defer_lock);
  if (wait == SlotWait::Block) {
    lock.lock();
  } else if (!lock.try_lock()) {
    return std::nullopt;
  }
  if (!chosen.engine) return fail("Motore degli agenti non disponibile");
  EngineProcess& engine = *chosen.engine;
  std::function<void()> on_answer;
  if (opens_session) {
    on_answer = [sessions = engine.sessions(), key = *opens_session] { sessions->open(key); };
  }
  engine.pending()->insert(id, ReplySlot(reply, std::move(on_answer)));
  auto written = engine.write_line(line);
  if (written) return Result<void>{};
  engine.pending()->take(id);
  engine.wait_exit();
  std::string text = agent_connection_error(written.error().error_number, engine.stderr_text());
  chosen.discard();
  return fail(std::move(text));
}

asio::awaitable<Result<Json>> agent_host_request(App& app, ZozState& state, Json request,
                                                 bool remote) {
  auto started = co_await run_step(
      app, [&](SlotWait wait) { return state.start_agent_engine(app, remote, wait); });
  if (!started) co_return fail(started.error());

  const std::string id = next_request_id();
  const std::optional<std::string> opens_session = session_opened_by(request);
  const std::string line = request_line(request, id);
  auto reply = Oneshot<EngineOutcome>::make();
  auto sent = co_await run_step(app, [&](SlotWait wait) {
    return send_engine_request(state, remote, id, line, reply, wait, opens_session);
  });
  if (!sent) co_return fail(sent.error());
  co_return co_await reply->wait();
}

asio::awaitable<Result<Json>> agent_host_call(App& app, ZozState& state, Json request) {
  return agent_host_request(app, state, std::move(request), false);
}

}  // namespace ruvovi::engine
