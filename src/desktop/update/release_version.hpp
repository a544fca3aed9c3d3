#pragma once
#include <string_view>

namespace ruvovi::update {

// Whether `candidate` is a later release than `running`. Both are dotted decimal
// numbers ("0.2.98"), compared number by number, a missing number counting as 0;
// any other text is never later.
bool is_later_version(std::string_view candidate, std::string_view running);

}  // namespace ruvovi::update
