#pragma once
// What may be handed to the desktop's opener.
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace ruvovi {

inline constexpr std::string_view kUrlRefusedText = "URL non consentito";
inline constexpr std::string_view kInvalidPathText = "Percorso non valido";
inline constexpr std::string_view kMissingPathText = "Risorsa non trovata";
inline constexpr std::string_view kNotFileOrFolderText = "Percorso non è un file o una cartella";

// "https://" or "http://" (lower case exactly) with something after it, and no white
// space anywhere; the text is not trimmed first. A NUL is refused too: the opener's
// argument would end there.
bool is_allowed_external_url(std::string_view url);

// Absolute on this system: it begins with "/".
bool is_absolute_path(std::string_view path);

// The trimmed path when it names an existing file or folder (links followed), else
// the refusal text.
Result<std::string> checked_local_path(std::string_view path);

// Whether the path, as given, is absolute and names an existing folder (links followed).
bool names_existing_folder(std::string_view path);

}  // namespace ruvovi
