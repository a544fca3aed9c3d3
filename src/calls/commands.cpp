#include "calls/commands.hpp"

#include "calls/audio_levels_command.hpp"
#include "calls/calls_diagnostics.hpp"
#include "calls/delivery_commands.hpp"
#include "calls/media_capture.hpp"
#include "calls/media_commands.hpp"
#include "calls/media_permissions.hpp"
#include "calls/microphone_level_command.hpp"
#include "calls/native_calls.hpp"
#include "calls/native_peer.hpp"
#include "calls/office_chat.hpp"
#include "calls/peer_mids.hpp"
#include "calls/peer_sdp.hpp"
#include "calls/screen/screen_commands.hpp"
#include "calls/slot_commands.hpp"

namespace ruvovi::calls {
namespace {

Result<NativeCalls*> managed_calls(Invocation& invocation) {
  return invocation.app.states.require<NativeCalls>("NativeCalls");
}

Result<Answer> null_answer(Result<void> outcome) {
  if (!outcome) return fail(std::move(outcome.error()));
  return Json(nullptr);
}

Result<Answer> calls_reset(Invocation& invocation) {
  RUVOVI_TRY(calls, managed_calls(invocation));
  reset_native_calls(*calls);
  return Json(nullptr);
}

Result<Answer> peer_open(Invocation& invocation) {
  RUVOVI_TRY(calls, managed_calls(invocation));
  const Args& args = invocation.args;
  RUVOVI_TRY(id, args.required<std::string>("id"));
  RUVOVI_TRY(servers, args.required<std::vector<IceConfig>>("iceServers"));
  RUVOVI_TRY(data_only, args.optional<bool>("dataOnly"));
  RUVOVI_TRY(sfu, args.optional<bool>("sfu"));
  RUVOVI_TRY(events, args.required<IpcChannel>("events"));
  return null_answer(
      native_peer_open(*calls, invocation.app,
                       PeerOpen{std::move(id), std::move(servers), data_only.value_or(false),
                                sfu.value_or(false), std::move(events)}));
}

Result<Answer> peer_close(Invocation& invocation) {
  RUVOVI_TRY(calls, managed_calls(invocation));
  RUVOVI_TRY(id, invocation.args.required<std::string>("id"));
  native_peer_close(*calls, id);
  return Json(nullptr);
}

Result<Answer> peer_data(Invocation& invocation) {
  RUVOVI_TRY(calls, managed_calls(invocation));
  const Args& args = invocation.args;
  RUVOVI_TRY(id, args.required<std::string>("id"));
  RUVOVI_TRY(operation, args.required<std::string>("operation"));
  RUVOVI_TRY(text, args.optional<std::string>("text"));
  return null_answer(native_peer_data(*calls, id, operation, text));
}

Result<Answer> peer_mids(Invocation& invocation) {
  RUVOVI_TRY(calls, managed_calls(invocation));
  RUVOVI_TRY(id, invocation.args.required<std::string>("id"));
  return map_value(native_peer_mids(*calls, id), [](Json mids) { return Answer(std::move(mids)); });
}

asio::awaitable<Result<Answer>> peer_sdp(Invocation& invocation) {
  RUVOVI_CO_TRY(calls, managed_calls(invocation));
  const Args& args = invocation.args;
  RUVOVI_CO_TRY(id, args.required<std::string>("id"));
  RUVOVI_CO_TRY(operation, args.required<std::string>("operation"));
  RUVOVI_CO_TRY(sdp, args.optional<Sdp>("sdp"));
  RUVOVI_CO_TRY(gather, args.required<bool>("gather"));
  // Named values only: GCC 12 mishandles temporaries around co_await.
  PeerSdpRequest request{std::move(id), std::move(operation), std::move(sdp), gather};
  Result<Answer> answer = co_await native_peer_sdp(*calls, std::move(request));
  co_return answer;
}

}  // namespace

CommandTable calls_command_rows() {
  CommandTable rows;
  rows.push_back(sync_row("native_calls_reset", calls_reset));
  rows.push_back(sync_row("native_peer_open", peer_open));
  rows.push_back(sync_row("native_peer_close", peer_close));
  rows.push_back(sync_row("native_peer_data", peer_data));
  rows.push_back(sync_row("native_peer_mids", peer_mids));
  rows.push_back(async_row("native_peer_sdp", peer_sdp));
  for (CommandTable more :
       {media_command_rows(), media_permission_rows(), screen_command_rows(),
        capture_command_rows(), audio_level_command_rows(), microphone_level_command_rows(),
        diagnostics_command_rows(), delivery_command_rows(), slot_command_rows()})
    std::ranges::move(more, std::back_inserter(rows));
  return rows;
}

}  // namespace ruvovi::calls
