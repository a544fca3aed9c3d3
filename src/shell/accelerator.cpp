#include "shell/accelerator.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

namespace ruvovi {
namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  return out;
}

std::optional<std::string_view> modifier(std::string_view token) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 11> modifiers{{
      {"cmdorctrl", "<Control>"},
      {"commandorcontrol", "<Control>"},
      {"ctrl", "<Control>"},
      {"control", "<Control>"},
      {"cmd", "<Super>"},
      {"command", "<Super>"},
      {"super", "<Super>"},
      {"meta", "<Super>"},
      {"alt", "<Alt>"},
      {"option", "<Alt>"},
      {"shift", "<Shift>"},
  }};
  auto name = lower(token);
  for (const auto& [text, gtk] : modifiers) {
    if (name == text) return gtk;
  }
  return std::nullopt;
}

std::optional<std::string> key(std::string_view token) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 31> keys{{
      {",", "comma"},
      {".", "period"},
      {"/", "slash"},
      {"-", "minus"},
      {"=", "equal"},
      {";", "semicolon"},
      {"'", "apostrophe"},
      {"[", "bracketleft"},
      {"]", "bracketright"},
      {"\\", "backslash"},
      {"`", "grave"},
      {"plus", "plus"},
      {"space", "space"},
      {"tab", "Tab"},
      {"enter", "Return"},
      {"return", "Return"},
      {"escape", "Escape"},
      {"esc", "Escape"},
      {"backspace", "BackSpace"},
      {"delete", "Delete"},
      {"insert", "Insert"},
      {"up", "Up"},
      {"down", "Down"},
      {"left", "Left"},
      {"right", "Right"},
      {"home", "Home"},
      {"end", "End"},
      {"pageup", "Page_Up"},
      {"pagedown", "Page_Down"},
      {"minus", "minus"},
      {"+", "plus"},
  }};
  auto name = lower(token);
  for (const auto& [text, gtk] : keys) {
    if (name == text) return std::string(gtk);
  }
  if (token.size() == 1 && std::isalnum(static_cast<unsigned char>(token[0]))) return name;
  if (name.size() >= 2 && name.size() <= 3 && name[0] == 'f' &&
      std::all_of(name.begin() + 1, name.end(), [](unsigned char c) { return std::isdigit(c); })) {
    int number = std::stoi(name.substr(1));
    if (number >= 1 && number <= 24) return "F" + std::to_string(number);
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> gtk_accelerator_text(std::string_view accelerator) {
  std::string modifiers;
  while (true) {
    // A "+" at the very end is the key itself ("CmdOrCtrl++").
    auto plus = accelerator.find('+');
    if (plus == std::string_view::npos || plus + 1 == accelerator.size()) break;
    auto part = modifier(accelerator.substr(0, plus));
    if (!part) return std::nullopt;
    modifiers += *part;
    accelerator.remove_prefix(plus + 1);
  }
  auto last = key(accelerator);
  if (!last) return std::nullopt;
  return modifiers + *last;
}

}  // namespace ruvovi
