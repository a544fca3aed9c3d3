#pragma once
// Reading a command's arguments by camelCase key, with the one rejection text form:
// "invalid args `key` for command `cmd`: <decoding error>".
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

#include "core/decode.hpp"
#include "core/ipc_channel.hpp"

namespace ruvovi {

// What the page sent with an invoke: a JSON value or a raw-bytes payload.
using Payload = std::variant<Json, Bytes>;

class Args {
 public:
  Args(std::string command, Payload payload, std::string window_label = {})
      : command_(std::move(command)),
        payload_(std::move(payload)),
        window_(std::move(window_label)) {}

  template <class T>
  Result<T> required(std::string_view key) const {
    auto raw = lookup(key);
    if (!raw) return fail(std::move(raw.error()));
    if (!*raw)
      return fail(wrap(key, "command " + command_ + " missing required key " + std::string(key)));
    return convert<T>(key, **raw);
  }

  // Absent or null: no value.
  template <class T>
  Result<std::optional<T>> optional(std::string_view key) const {
    auto raw = lookup(key);
    if (!raw) return fail(std::move(raw.error()));
    if (!*raw || (*raw)->is_null()) return std::optional<T>{};
    return map_value(convert<T>(key, **raw), [](T v) { return std::optional<T>(std::move(v)); });
  }

  // The raw value under a key (nullptr when absent); fails on a bytes payload.
  Result<const Json*> lookup(std::string_view key) const;

  const std::string& command() const { return command_; }
  const Payload& payload() const { return payload_; }
  bool is_bytes() const { return std::holds_alternative<Bytes>(payload_); }

  std::string wrap(std::string_view key, std::string_view error) const;

 private:
  template <class T>
  Result<T> convert(std::string_view key, const Json& value) const {
    auto decoded = ArgDecoder<T>::decode(value);
    if (!decoded) return fail(wrap(key, decoded.error()));
    if constexpr (std::is_same_v<T, IpcChannel>) decoded->window_label = window_;
    return decoded;
  }

  std::string command_;
  Payload payload_;
  std::string window_;
};

}  // namespace ruvovi
