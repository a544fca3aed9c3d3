// An engine's output of any bytes, read from a descriptor as the host reads its
// pipes: every line parsed as a message, replies completing pending requests,
// events written out, standard error kept in its tail.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "core/outside_json.hpp"
#include "core/text.hpp"
#include "engine/engine_message.hpp"
#include "engine/engine_readers.hpp"
#include "engine/pending_requests.hpp"
#include "engine/stderr_tail.hpp"
#include "platform/unique_fd.hpp"

using namespace ruvovi;
using namespace ruvovi::engine;

namespace {

UniqueFd descriptor_holding(const std::uint8_t* data, std::size_t size) {
  UniqueFd fd(memfd_create("engine-output", MFD_CLOEXEC));
  if (!fd) std::abort();
  for (std::size_t done = 0; done < size;) {
    const ssize_t wrote = ::write(fd.get(), data + done, size - done);
    if (wrote <= 0) std::abort();
    done += static_cast<std::size_t>(wrote);
  }
  if (::lseek(fd.get(), 0, SEEK_SET) != 0) std::abort();
  return fd;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto pending = std::make_shared<PendingRequests>();
  for (const char* id : {"1", "2", ""})
    pending->insert(id, ReplySlot(Oneshot<EngineOutcome>::make()));

  UniqueFd out = descriptor_holding(data, size);
  read_lines(out.get(), [&](std::string_view line) {
    auto message = parse_engine_line(line);
    if (auto* event = std::get_if<EngineEvent>(&message)) {
      // What is passed on reads again as the same JSON text.
      auto again = parse_outside_json(event->payload_json);
      if (!again || json_text(*again) != event->payload_json) __builtin_trap();
    } else if (auto* reply = std::get_if<EngineReply>(&message)) {
      pending->complete(reply->id, std::move(reply->outcome));
    }
  });

  StderrTail tail;
  UniqueFd err = descriptor_holding(data, size);
  read_lines(err.get(), [&](std::string_view line) { tail.append(to_valid_utf8(line)); });
  const std::string kept = tail.text();
  if (kept.size() > kStderrTailBytes || !is_valid_utf8(kept)) __builtin_trap();
  pending->fail_all(engine_disconnected_error(kept));
  return 0;
}
