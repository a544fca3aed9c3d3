/*
 * Gives each a=extmap line an id that stays stable between calls and copies all other text
 * unchanged. One pass notes which sections allow mixed headers; a second walks the pieces with the
 * same section count and picks each id from the fixed table or from the caller's map. That map is
 * the only state that outlasts a call, so the same one must be passed again for the ids to hold.
 */
#include "calls/sdp/sfu_header_extensions.hpp"

#include <array>
#include <optional>
#include <set>
#include <vector>

#include "calls/sdp/sdp_lines.hpp"

namespace ruvovi::calls {
namespace {

constexpr std::string_view kExtmap = "a=extmap:";
constexpr unsigned kFirstTwoByteId = 16;
constexpr unsigned kReservedId = 15;

std::optional<std::uint8_t> fixed_id(std::string_view uri) {
  // The position sets the id, from 1 for the first entry to 4 for the last, so reordering the list
  // changes ids.
  constexpr std::array<std::string_view, 4> fixed = {
      kTransportWideCcUri, kSdesMidUri, "urn:ietf:params:rtp-hdrext:sdes:rtp-stream-id",
      "urn:ietf:params:rtp-hdrext:sdes:repaired-rtp-stream-id"};
  for (std::size_t i = 0; i < fixed.size(); ++i) {
    if (uri == fixed[i]) return static_cast<std::uint8_t>(i + 1);
  }
  return std::nullopt;
}

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

std::vector<std::string_view> split_white_space(std::string_view text) {
  std::vector<std::string_view> tokens;
  std::size_t at = 0;
  while (at < text.size()) {
    while (at < text.size() && is_space(text[at])) ++at;
    std::size_t end = at;
    while (end < text.size() && !is_space(text[end])) ++end;
    if (end > at) tokens.push_back(text.substr(at, end - at));
    at = end;
  }
  return tokens;
}

bool valid_extension_id(std::string_view id) {
  // One leading plus is accepted: "+7" is valid, "+" alone is not.
  if (!id.empty() && id.front() == '+') id.remove_prefix(1);
  if (id.empty()) return false;
  unsigned value = 0;
  for (char c : id) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<unsigned>(c - '0');
    // Tested at each digit so that a long number cannot overflow value.
    if (value > 255) return false;
  }
  return value >= 1;
}

// Sections (0 = session level, k = k-th media section) that declare mixed header formats.
std::set<std::size_t> sections_allowing_mixed(std::string_view sdp) {
  std::set<std::size_t> sections;
  std::size_t section = 0;
  for (std::string_view line : sdp_lines(sdp)) {
    if (line.size() < 2) continue;
    if (line.starts_with("m=")) ++section;
    if (line == "a=extmap-allow-mixed") sections.insert(section);
  }
  return sections;
}

Result<std::uint8_t> dynamic_id(ExtensionIds& ids, std::string_view key) {
  if (auto found = ids.find(key); found != ids.end()) return found->second;
  // The id follows from the map's size: 0 entries give 5, 9 give 14, and 10 give 16 because 15 is
  // skipped. Erasing an entry would let a later key receive an id already in use.
  const std::size_t next = ids.size() + 5 < kReservedId ? ids.size() + 5 : ids.size() + 6;
  if (next > 255) return fail("sfu-rtp-extension-limit");
  ids.emplace(std::string(key), static_cast<std::uint8_t>(next));
  return static_cast<std::uint8_t>(next);
}

}  // namespace

Result<std::string> rewrite_sfu_header_extensions(ExtensionIds& ids, std::string_view sdp) {
  // Needs its own pass, since the attribute may stand after the extmap lines it affects.
  const std::set<std::size_t> mixed = sections_allowing_mixed(sdp);
  std::string out;
  out.reserve(sdp.size());
  std::size_t section = 0;
  for (std::string_view piece : sdp_pieces(sdp)) {
    if (piece.size() >= 2 && piece.starts_with("m=")) ++section;
    if (!piece.starts_with(kExtmap)) {
      out += piece;
      continue;
    }
    const std::string_view rest = piece.substr(kExtmap.size());
    const std::vector<std::string_view> tokens = split_white_space(rest);
    if (tokens.empty()) return fail("invalid-sfu-rtp-extension");
    // Drops a direction, so "3/sendonly" gives "3". It must stay a view into piece, because id_end
    // is computed from its address.
    const std::string_view id = tokens[0].substr(0, tokens[0].find('/'));
    if (!valid_extension_id(id)) return fail("invalid-sfu-rtp-extension-id");
    if (tokens.size() < 2) return fail("invalid-sfu-rtp-extension-uri");
    std::string key(tokens[1]);
    // The inner URI joins the key so that different encrypted extensions get different ids.
    if (tokens[1] == kEncryptUri) {
      if (tokens.size() < 3) return fail("invalid-sfu-rtp-extension-uri");
      key += ' ';
      key += tokens[2];
    }
    std::uint8_t chosen = 0;
    if (auto fixed = fixed_id(key)) {
      chosen = *fixed;
    } else {
      auto assigned = dynamic_id(ids, key);
      if (!assigned) return fail(std::move(assigned.error()));
      chosen = *assigned;
      // One-byte headers cannot carry ids from 16 up, so this section or the session level must
      // allow mixing.
      if (chosen >= kFirstTwoByteId && !mixed.contains(0) && !mixed.contains(section)) {
        return fail("sfu-rtp-extensions-require-extmap-allow-mixed");
      }
    }
    // Everything after the line's own id (direction, URI, attributes, line end) is kept.
    const std::size_t id_end = static_cast<std::size_t>(id.data() + id.size() - piece.data());
    out += kExtmap;
    out += std::to_string(chosen);
    out += piece.substr(id_end);
  }
  return out;
}

}  // namespace ruvovi::calls
