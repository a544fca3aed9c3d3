#pragma once
// Decoding of JSON values into argument types, with the texts of the JSON reader
// ("invalid type: null, expected a string").
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "core/result.hpp"

namespace ruvovi {

// The "{found}" text of a JSON value: "null", "boolean `true`", "integer `5`",
// "floating point `1.5`", "string \"x\"", "sequence", "map".
std::string describe_found(const Json& value);
// The same word without the value ("integer", "string"), for values that may hold
// a secret.
std::string found_kind(const Json& value);

std::string invalid_type(const Json& found, std::string_view expected);
// invalid_type naming only the found kind.
std::string invalid_type_kind(const Json& found, std::string_view expected);
std::string invalid_value(const Json& found, std::string_view expected);
std::string invalid_length(std::size_t length, std::string_view expected);
// The position of `name` among a unit enum's variant names, or the reader's
// "unknown variant `x`, expected `a` or `b`" text.
Result<std::size_t> variant_index(const std::string& name,
                                  std::span<const std::string_view> variants);

// Specialise for every argument type; the error is the bare decoding error.
template <class T>
struct ArgDecoder;

template <>
struct ArgDecoder<std::string> {
  static Result<std::string> decode(const Json& value);
};
template <>
struct ArgDecoder<bool> {
  static Result<bool> decode(const Json& value);
};
template <>
struct ArgDecoder<Json> {
  static Result<Json> decode(const Json& value) { return value; }
};
template <>
struct ArgDecoder<double> {
  static Result<double> decode(const Json& value);
};

// Whole numbers of a fixed width: "invalid value: integer `-1`, expected u16".
Result<std::uint64_t> decode_unsigned(const Json& value, std::uint64_t max, std::string_view name);
Result<std::int64_t> decode_signed(const Json& value, std::string_view name);

template <>
struct ArgDecoder<std::uint16_t> {
  static Result<std::uint16_t> decode(const Json& v) {
    return map_value(decode_unsigned(v, UINT16_MAX, "u16"),
                     [](auto n) { return std::uint16_t(n); });
  }
};
template <>
struct ArgDecoder<std::uint32_t> {
  static Result<std::uint32_t> decode(const Json& v) {
    return map_value(decode_unsigned(v, UINT32_MAX, "u32"),
                     [](auto n) { return std::uint32_t(n); });
  }
};
template <>
struct ArgDecoder<std::uint64_t> {
  static Result<std::uint64_t> decode(const Json& v) {
    return decode_unsigned(v, UINT64_MAX, "u64");
  }
};
// usize is a distinct name in the texts; callers ask for it with this tag type.
struct Usize {
  std::size_t value;
};
inline void to_json(Json& json, const Usize& number) { json = number.value; }
template <>
struct ArgDecoder<Usize> {
  static Result<Usize> decode(const Json& v) {
    return map_value(decode_unsigned(v, SIZE_MAX, "usize"), [](auto n) { return Usize{n}; });
  }
};
template <>
struct ArgDecoder<std::int64_t> {
  static Result<std::int64_t> decode(const Json& v) { return decode_signed(v, "i64"); }
};

template <class T>
struct ArgDecoder<std::vector<T>> {
  static Result<std::vector<T>> decode(const Json& value) {
    if (!value.is_array()) return fail(invalid_type(value, "a sequence"));
    std::vector<T> out;
    out.reserve(value.size());
    for (const auto& element : value) {
      auto one = ArgDecoder<T>::decode(element);
      if (!one) return fail(std::move(one.error()));
      out.push_back(std::move(*one));
    }
    return out;
  }
};

// Optional members inside records: absent or null is nullopt.
template <class T>
struct ArgDecoder<std::optional<T>> {
  static Result<std::optional<T>> decode(const Json& value) {
    if (value.is_null()) return std::optional<T>{};
    return map_value(ArgDecoder<T>::decode(value),
                     [](T v) { return std::optional<T>(std::move(v)); });
  }
};

// A record given as a JSON object (members by key) or array (members by position),
// read with the JSON reader's texts ("missing field `sdp`",
// "invalid length 1, expected struct Sdp with 2 elements").
class RecordReader {
 public:
  static Result<RecordReader> open(const Json& value, std::string_view record_name,
                                   std::size_t field_count);

  template <class T>
  Result<T> required(std::size_t index, std::string_view key) const {
    const Json* member = find(index, key);
    if (!member) {
      if (from_array_) return fail(short_array());
      return fail("missing field `" + std::string(key) + "`");
    }
    return ArgDecoder<T>::decode(*member);
  }

  template <class T>
  Result<std::optional<T>> optional(std::size_t index, std::string_view key) const {
    const Json* member = find(index, key);
    if (!member) {
      if (from_array_) return fail(short_array());
      return std::optional<T>{};
    }
    return ArgDecoder<std::optional<T>>::decode(*member);
  }

 private:
  RecordReader(const Json& value, std::string record_name, std::size_t field_count)
      : value_(value),
        name_(std::move(record_name)),
        count_(field_count),
        from_array_(value.is_array()) {}
  const Json* find(std::size_t index, std::string_view key) const;
  std::string short_array() const;

  const Json& value_;
  std::string name_;
  std::size_t count_;
  bool from_array_;
};

// A record of optional texts, given as an object (other keys ignored) or as an array
// of at most `keys.size()` texts; absent members are empty, a present one must be a
// text (null included).
Result<std::vector<std::string>> decode_text_fields(const Json& value, std::string_view record_name,
                                                    const std::vector<std::string_view>& keys);

}  // namespace ruvovi
