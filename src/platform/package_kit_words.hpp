#pragma once
// PackageKit's own words for the numbers its signals and properties carry.
#include <cstdint>
#include <string_view>

namespace ruvovi::packages {

// What a Package signal says of its package ("installed", "downloading", ...).
std::string_view package_info_word(std::uint32_t info);
// The transaction's Status property ("wait", "download", "install", ...).
std::string_view transaction_status_word(std::uint32_t status);

}  // namespace ruvovi::packages
