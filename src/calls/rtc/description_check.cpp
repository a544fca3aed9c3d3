#include "calls/rtc/description_check.hpp"

#include <charconv>

#include "calls/sdp/sdp_lines.hpp"

namespace ruvovi::rtc {
namespace {

using calls::sdp_lines;

std::unexpected<std::string> parse_failure(std::string_view line, std::string_view what) {
  std::string text = "Failed to parse sdp: ";
  text.append(line).append(" - ").append(what);
  return fail(std::move(text));
}

std::vector<std::string_view> fields(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t at = 0;
  while (at <= text.size()) {
    const std::size_t space = text.find(' ', at);
    const std::size_t end = space == std::string_view::npos ? text.size() : space;
    if (end > at) out.push_back(text.substr(at, end - at));
    if (space == std::string_view::npos) break;
    at = space + 1;
  }
  return out;
}

template <class T>
bool parse_number(std::string_view text, T& value) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc{} && end == text.data() + text.size();
}

bool well_formed(std::string_view line) {
  return line.size() >= 2 && line[1] == '=' && line[0] >= 'a' && line[0] <= 'z';
}

Result<void> check_media_line(std::string_view line) {
  const auto parts = fields(line.substr(2));
  if (parts.size() < 4) return parse_failure(line, "Expects at least 4 fields.");
  std::string_view port = parts[1].substr(0, parts[1].find('/'));
  unsigned value = 0;
  if (!parse_number(port, value) || value > 65535) {
    return parse_failure(line, "Invalid value: " + std::string(port) + ".");
  }
  return {};
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace

Result<void> check_session_description(std::string_view sdp) {
  const auto lines = sdp_lines(sdp);
  if (lines.empty() || !lines[0].starts_with("v=")) {
    return parse_failure(lines.empty() ? std::string_view{} : lines[0], "Expect line: v=");
  }
  if (lines[0] != "v=0") return parse_failure(lines[0], "Unsupported version.");
  bool origin = false, name = false, timing = false, in_media = false;
  for (std::string_view line : lines) {
    if (!well_formed(line)) return parse_failure(line, "Invalid SDP line.");
    if (line.starts_with("m=")) {
      if (!origin) return parse_failure(line, "Expect line: o=");
      if (!name) return parse_failure(line, "Expect line: s=");
      if (!timing) return parse_failure(line, "Expect line: t=");
      if (auto checked = check_media_line(line); !checked) return checked;
      in_media = true;
    } else if (!in_media && line.starts_with("o=")) {
      if (fields(line.substr(2)).size() != 6) return parse_failure(line, "Expects 6 fields.");
      origin = true;
    } else if (!in_media && line.starts_with("s=")) {
      name = true;
    } else if (!in_media && line.starts_with("t=")) {
      timing = true;
    } else if (line.starts_with("a=") && line.size() == 2) {
      return parse_failure(line, "Invalid SDP line.");
    } else if (line.starts_with("a=candidate:")) {
      if (auto checked = check_candidate(line.substr(2)); !checked) return checked;
    }
  }
  if (!origin) return parse_failure({}, "Expect line: o=");
  if (!name) return parse_failure({}, "Expect line: s=");
  if (!timing) return parse_failure({}, "Expect line: t=");
  return {};
}

Result<void> check_candidate(std::string_view candidate) {
  const std::string line = "a=" + std::string(candidate);
  if (!candidate.starts_with("candidate:")) return parse_failure(line, "Expect line: candidate:");
  const auto parts = fields(candidate.substr(10));
  if (parts.size() < 8) return parse_failure(line, "Expect at least 8 fields.");
  unsigned component = 0, port = 0;
  std::uint32_t priority = 0;
  if (!parse_number(parts[1], component) || component == 0) {
    return parse_failure(line, "Invalid value: " + std::string(parts[1]) + ".");
  }
  if (!equals_ignoring_case(parts[2], "udp") && !equals_ignoring_case(parts[2], "tcp")) {
    return parse_failure(line, "Unsupported transport type.");
  }
  if (!parse_number(parts[3], priority)) {
    return parse_failure(line, "Invalid value: " + std::string(parts[3]) + ".");
  }
  if (!parse_number(parts[5], port) || port > 65535) {
    return parse_failure(line, "Invalid value: " + std::string(parts[5]) + ".");
  }
  if (parts[6] != "typ") return parse_failure(line, "Expect field: typ.");
  const std::string_view type = parts[7];
  if (type != "host" && type != "srflx" && type != "prflx" && type != "relay") {
    return parse_failure(line, "Unsupported candidate type.");
  }
  return {};
}

std::vector<std::optional<std::string>> media_section_mids(std::string_view sdp) {
  std::vector<std::optional<std::string>> mids;
  for (std::string_view line : sdp_lines(sdp)) {
    if (line.starts_with("m=")) {
      mids.emplace_back();
    } else if (!mids.empty() && !mids.back() && line.starts_with("a=mid:")) {
      mids.back() = std::string(line.substr(6));
    }
  }
  return mids;
}

}  // namespace ruvovi::rtc
