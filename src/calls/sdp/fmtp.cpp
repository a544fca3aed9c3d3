#include "calls/sdp/fmtp.hpp"

#include "calls/sdp/payload_attribute.hpp"

namespace ruvovi::calls {
namespace {

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

bool same_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace

std::optional<Fmtp> fmtp_of(std::string_view line) {
  const auto fmtp = payload_attribute(line, "a=fmtp:");
  if (!fmtp) return std::nullopt;
  return Fmtp{fmtp->payload_type, fmtp->value};
}

std::optional<std::string_view> fmtp_parameter(std::string_view parameters, std::string_view name) {
  while (!parameters.empty()) {
    const std::size_t end = parameters.find(';');
    const std::string_view pair = parameters.substr(0, end);
    parameters = end == std::string_view::npos ? std::string_view() : parameters.substr(end + 1);
    const std::size_t equals = pair.find('=');
    if (equals == std::string_view::npos) continue;
    if (same_name(trimmed(pair.substr(0, equals)), name)) return trimmed(pair.substr(equals + 1));
  }
  return std::nullopt;
}

}  // namespace ruvovi::calls
