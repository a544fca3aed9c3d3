#include "calls/rtc/bundled_sections.hpp"

#include <algorithm>
#include <optional>

#include "calls/sdp/sdp_lines.hpp"

namespace ruvovi::rtc {
namespace {

constexpr std::string_view kGroup = "a=group:BUNDLE";

struct BundledSection {
  std::vector<std::string_view> pieces;  // the m= line first
  std::string mid;
  std::string_view port;
  bool bundle_only = false;
};

std::string_view port_of(std::string_view media_line) {
  const std::size_t start = media_line.find(' ');
  if (start == std::string_view::npos) return {};
  const std::size_t end = media_line.find(' ', start + 1);
  return media_line.substr(start + 1, end == std::string_view::npos ? end : end - start - 1);
}

std::vector<std::string> words_after(std::string_view line, std::string_view prefix) {
  std::vector<std::string> words;
  std::string_view rest = line.substr(prefix.size());
  while (!rest.empty()) {
    const std::size_t start = rest.find_first_not_of(' ');
    if (start == std::string_view::npos) break;
    rest.remove_prefix(start);
    const std::size_t end = std::min(rest.find(' '), rest.size());
    words.emplace_back(rest.substr(0, end));
    rest.remove_prefix(end);
  }
  return words;
}

bool is_group_line(std::string_view line) {
  return line.starts_with(kGroup) && (line.size() == kGroup.size() || line[kGroup.size()] == ' ');
}

bool contains(const std::vector<std::string>& list, const std::string& item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

}  // namespace

std::vector<std::string> bundle_mids(std::string_view sdp) {
  for (std::string_view line : calls::sdp_lines(sdp)) {
    if (line.starts_with("m=")) break;
    if (is_group_line(line)) return words_after(line, kGroup);
  }
  return {};
}

std::string with_negotiated_sections_kept(std::string_view offer,
                                          const std::vector<std::string>& negotiated) {
  std::vector<std::string_view> session;
  std::vector<BundledSection> sections;
  for (std::string_view piece : calls::sdp_pieces(offer)) {
    const std::string_view line = calls::without_line_end(piece);
    if (line.starts_with("m=")) sections.push_back({{}, {}, port_of(line), false});
    if (sections.empty()) {
      session.push_back(piece);
      continue;
    }
    BundledSection& section = sections.back();
    section.pieces.push_back(piece);
    if (line.starts_with("a=mid:")) section.mid = line.substr(6);
    if (line == "a=bundle-only") section.bundle_only = true;
  }

  std::optional<std::string_view> bundle_port;
  const std::vector<std::string> group = bundle_mids(offer);
  for (const BundledSection& section : sections) {
    if (!bundle_port && section.port != "0" && contains(group, section.mid)) {
      bundle_port = section.port;
    }
  }
  std::vector<std::string> rejected;
  std::string sections_text;
  for (const BundledSection& section : sections) {
    const bool reopen = section.bundle_only && section.port == "0" && bundle_port &&
                        contains(negotiated, section.mid);
    if (section.port == "0" && !section.bundle_only) rejected.push_back(section.mid);
    for (std::size_t i = 0; i < section.pieces.size(); ++i) {
      const std::string_view piece = section.pieces[i];
      if (!reopen) {
        sections_text += piece;
      } else if (i == 0) {
        const std::size_t at = piece.find(' ') + 1;
        sections_text += std::string(piece.substr(0, at)) + std::string(*bundle_port) +
                         std::string(piece.substr(at + 1));
      } else if (calls::without_line_end(piece) != "a=bundle-only") {
        sections_text += piece;
      }
    }
  }

  std::string result;
  for (std::string_view piece : session) {
    const std::string_view line = calls::without_line_end(piece);
    if (!is_group_line(line)) {
      result += piece;
      continue;
    }
    std::string kept(kGroup);
    bool any = false;
    for (const std::string& mid : words_after(line, kGroup)) {
      if (contains(rejected, mid)) continue;
      kept += " " + mid;
      any = true;
    }
    if (any) result += kept + std::string(piece.substr(line.size()));
  }
  return result + sections_text;
}

}  // namespace ruvovi::rtc
