#include "core/ipc_channel.hpp"

#include <charconv>

namespace ruvovi {

Result<IpcChannel> ArgDecoder<IpcChannel>::decode(const Json& value) {
  if (!value.is_string()) return fail(invalid_type(value, "an IPC channel"));
  const auto& text = value.get_ref<const std::string&>();
  std::uint64_t id = 0;
  if (!text.starts_with(kChannelPrefix)) return fail(invalid_value(value, "an IPC channel"));
  const char* first = text.data() + kChannelPrefix.size();
  const char* last = text.data() + text.size();
  auto [end, ec] = std::from_chars(first, last, id);
  if (ec != std::errc{} || end != last || first == last)
    return fail(invalid_value(value, "an IPC channel"));
  return IpcChannel{"", id};
}

}  // namespace ruvovi
