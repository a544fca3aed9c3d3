#include "calls/delivery_commands.hpp"

#include "calls/outbound_wait.hpp"
#include "calls/peer_bitrate.hpp"
#include "calls/peer_ice.hpp"
#include "calls/peer_relayed.hpp"

namespace ruvovi::calls {
namespace {

// Named values only around co_await: GCC 12 mishandles temporaries there.

Result<Answer> null_or_error(Result<void> done) {
  if (!done) return fail(std::move(done.error()));
  return Json(nullptr);
}

asio::awaitable<Result<Answer>> peer_bitrate(Invocation& invocation) {
  RUVOVI_CO_TRY(calls, invocation.app.states.require<NativeCalls>("NativeCalls"));
  const Args& args = invocation.args;
  RUVOVI_CO_TRY(id, args.required<std::string>("id"));
  RUVOVI_CO_TRY(slot, args.required<std::string>("slot"));
  RUVOVI_CO_TRY(max_bitrate, args.required<std::uint64_t>("maxBitrate"));
  RUVOVI_CO_TRY(degradation, args.required<std::string>("degradation"));
  BitrateRequest request{std::move(id), std::move(slot), max_bitrate, std::move(degradation)};
  Result<void> done = co_await native_peer_bitrate(*calls, std::move(request));
  co_return null_or_error(std::move(done));
}

asio::awaitable<Result<Answer>> peer_ice(Invocation& invocation) {
  RUVOVI_CO_TRY(calls, invocation.app.states.require<NativeCalls>("NativeCalls"));
  RUVOVI_CO_TRY(id, invocation.args.required<std::string>("id"));
  RUVOVI_CO_TRY(candidate, invocation.args.required<Candidate>("candidate"));
  Result<void> done = co_await native_peer_ice(*calls, std::move(id), std::move(candidate));
  co_return null_or_error(std::move(done));
}

asio::awaitable<Result<Answer>> peer_relayed(Invocation& invocation) {
  RUVOVI_CO_TRY(calls, invocation.app.states.require<NativeCalls>("NativeCalls"));
  RUVOVI_CO_TRY(id, invocation.args.required<std::string>("id"));
  Result<bool> relayed = co_await native_peer_relayed(*calls, std::move(id));
  if (!relayed) co_return fail(std::move(relayed.error()));
  co_return Json(*relayed);
}

asio::awaitable<Result<Answer>> peer_wait_outbound(Invocation& invocation) {
  RUVOVI_CO_TRY(calls, invocation.app.states.require<NativeCalls>("NativeCalls"));
  RUVOVI_CO_TRY(id, invocation.args.required<std::string>("id"));
  RUVOVI_CO_TRY(slots, invocation.args.required<std::vector<std::string>>("slots"));
  OutboundRequest request{std::move(id), std::move(slots), OutboundLimits{}};
  Result<void> done = co_await native_peer_wait_outbound(*calls, std::move(request));
  co_return null_or_error(std::move(done));
}

}  // namespace

CommandTable delivery_command_rows() {
  CommandTable rows;
  rows.push_back(async_row("native_peer_bitrate", peer_bitrate));
  rows.push_back(async_row("native_peer_ice", peer_ice));
  rows.push_back(async_row("native_peer_relayed", peer_relayed));
  rows.push_back(async_row("native_peer_wait_outbound", peer_wait_outbound));
  return rows;
}

}  // namespace ruvovi::calls
