#include "core/decode.hpp"

#include <charconv>
#include <cstdio>

namespace ruvovi {
namespace {

std::string quote_debug(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\0':
        out += "\\0";
        break;
      default:
        if (c < 0x20 || c == 0x7F) {
          char buf[12];
          std::snprintf(buf, sizeof buf, "\\u{%x}", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

std::string float_text(double value) {
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  std::string text(buf, ec == std::errc{} ? end : buf);
  if (text.find_first_of(".eEni") == std::string::npos) text += ".0";
  return text;
}

}  // namespace

std::string found_kind(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return "boolean";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
      return "integer";
    case Json::value_t::number_float:
      return "floating point";
    case Json::value_t::string:
      return "string";
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
    case Json::value_t::binary:
      return "byte array";
    case Json::value_t::discarded:
      break;
  }
  return "unit value";
}

std::string describe_found(const Json& value) {
  switch (value.type()) {
    case Json::value_t::boolean:
      return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    case Json::value_t::number_integer:
      return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
    case Json::value_t::number_unsigned:
      return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
    case Json::value_t::number_float:
      return "floating point `" + float_text(value.get<double>()) + "`";
    case Json::value_t::string:
      return "string " + quote_debug(value.get_ref<const std::string&>());
    default:
      return found_kind(value);
  }
}

std::string invalid_type(const Json& found, std::string_view expected) {
  return "invalid type: " + describe_found(found) + ", expected " + std::string(expected);
}

std::string invalid_type_kind(const Json& found, std::string_view expected) {
  return "invalid type: " + found_kind(found) + ", expected " + std::string(expected);
}

std::string invalid_value(const Json& found, std::string_view expected) {
  return "invalid value: " + describe_found(found) + ", expected " + std::string(expected);
}

std::string invalid_length(std::size_t length, std::string_view expected) {
  return "invalid length " + std::to_string(length) + ", expected " + std::string(expected);
}

Result<std::size_t> variant_index(const std::string& name,
                                  std::span<const std::string_view> variants) {
  for (std::size_t i = 0; i < variants.size(); ++i) {
    if (name == variants[i]) return i;
  }
  std::string expected;
  for (std::size_t i = 0; i < variants.size(); ++i) {
    if (i > 0) expected += variants.size() == 2 ? " or " : ", ";
    expected += "`" + std::string(variants[i]) + "`";
  }
  return fail("unknown variant `" + name + "`, expected " + (variants.size() > 2 ? "one of " : "") +
              expected);
}

Result<std::string> ArgDecoder<std::string>::decode(const Json& value) {
  if (!value.is_string()) return fail(invalid_type(value, "a string"));
  return value.get<std::string>();
}

Result<bool> ArgDecoder<bool>::decode(const Json& value) {
  if (!value.is_boolean()) return fail(invalid_type(value, "a boolean"));
  return value.get<bool>();
}

Result<double> ArgDecoder<double>::decode(const Json& value) {
  if (!value.is_number()) return fail(invalid_type(value, "f64"));
  return value.get<double>();
}

Result<std::uint64_t> decode_unsigned(const Json& value, std::uint64_t max, std::string_view name) {
  if (value.is_number_integer()) {
    if (!value.is_number_unsigned() && value.get<std::int64_t>() < 0)
      return fail(invalid_value(value, name));
    auto n = value.get<std::uint64_t>();
    if (n > max) return fail(invalid_value(value, name));
    return n;
  }
  return fail(invalid_type(value, name));
}

Result<std::int64_t> decode_signed(const Json& value, std::string_view name) {
  if (value.is_number_integer() && !value.is_number_unsigned()) return value.get<std::int64_t>();
  if (value.is_number_unsigned()) {
    auto n = value.get<std::uint64_t>();
    if (n > static_cast<std::uint64_t>(INT64_MAX)) return fail(invalid_value(value, name));
    return static_cast<std::int64_t>(n);
  }
  return fail(invalid_type(value, name));
}

Result<RecordReader> RecordReader::open(const Json& value, std::string_view record_name,
                                        std::size_t field_count) {
  if (value.is_object()) return RecordReader(value, std::string(record_name), field_count);
  if (value.is_array()) {
    if (value.size() > field_count)
      return fail(invalid_length(value.size(), "fewer elements in array"));
    return RecordReader(value, std::string(record_name), field_count);
  }
  return fail(invalid_type(value, "struct " + std::string(record_name)));
}

const Json* RecordReader::find(std::size_t index, std::string_view key) const {
  if (from_array_) return index < value_.size() ? &value_[index] : nullptr;
  auto it = value_.find(key);
  return it == value_.end() ? nullptr : &*it;
}

std::string RecordReader::short_array() const {
  return invalid_length(value_.size(), "struct " + name_ + " with " + std::to_string(count_) +
                                           (count_ == 1 ? " element" : " elements"));
}

Result<std::vector<std::string>> decode_text_fields(const Json& value, std::string_view record_name,
                                                    const std::vector<std::string_view>& keys) {
  RUVOVI_TRY(record, RecordReader::open(value, record_name, keys.size()));
  (void)record;
  std::vector<std::string> texts(keys.size());
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const Json* member = nullptr;
    if (value.is_array()) {
      if (i < value.size()) member = &value[i];
    } else if (auto it = value.find(keys[i]); it != value.end()) {
      member = &*it;
    }
    if (!member) continue;
    RUVOVI_TRY(text, ArgDecoder<std::string>::decode(*member));
    texts[i] = std::move(text);
  }
  return texts;
}

}  // namespace ruvovi
