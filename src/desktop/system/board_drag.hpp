#pragma once
#include <string_view>

namespace ruvovi {

inline constexpr std::string_view kDragRefusedText =
    "Trascinamento non disponibile in questa finestra";

// "main", or a label beginning with "board-" but not with "board-preview-".
inline bool board_drag_allowed(std::string_view label) {
  return label == "main" || (label.starts_with("board-") && !label.starts_with("board-preview-"));
}

}  // namespace ruvovi
