// GoogleTest's main for a program holding the tests of several source files. Each
// --test-source=PATH (relative to the source tree) picks the tests defined in that file, within
// what --gtest_filter or GTEST_FILTER also asks for; without one, every test runs.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr std::string_view source_option = "--test-source=";

// The compiler may name a file by an absolute path or one relative to the build folder.
bool names_source(std::string_view file, std::string_view source) {
  if (file == source) return true;
  return file.size() > source.size() && file.ends_with(source) &&
         file[file.size() - source.size() - 1] == '/';
}

bool from_sources(std::string_view file, const std::vector<std::string>& sources) {
  for (const std::string& source : sources) {
    if (names_source(file, source)) return true;
  }
  return false;
}

// GoogleTest's patterns: '*' matches any run of characters, '?' any one.
bool glob_matches(std::string_view pattern, std::string_view name) {
  std::size_t p = 0, n = 0, star = std::string_view::npos, resume = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == name[n])) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = n;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool any_matches(std::string_view patterns, std::string_view name) {
  while (!patterns.empty()) {
    const std::size_t colon = patterns.find(':');
    if (glob_matches(patterns.substr(0, colon), name)) return true;
    if (colon == std::string_view::npos) break;
    patterns.remove_prefix(colon + 1);
  }
  return false;
}

// "POSITIVE[-NEGATIVE]", each a ':'-separated list of patterns; an empty POSITIVE is "*".
bool filter_matches(std::string_view filter, std::string_view name) {
  const std::size_t dash = filter.find('-');
  std::string_view positive = filter.substr(0, dash);
  const std::string_view negative =
      dash == std::string_view::npos ? std::string_view() : filter.substr(dash + 1);
  if (positive.empty()) positive = "*";
  return any_matches(positive, name) && !any_matches(negative, name);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> sources;
  std::vector<char*> arguments;
  for (int i = 0; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument.starts_with(source_option)) {
      sources.emplace_back(argument.substr(source_option.size()));
    } else {
      arguments.push_back(argv[i]);
    }
  }
  int count = static_cast<int>(arguments.size());
  arguments.push_back(nullptr);
  testing::InitGoogleTest(&count, arguments.data());
  if (sources.empty()) return RUN_ALL_TESTS();

  const std::string filter = GTEST_FLAG_GET(filter);
  std::string chosen;
  bool defined = false;
  const testing::UnitTest& unit = *testing::UnitTest::GetInstance();
  for (int s = 0; s < unit.total_test_suite_count(); ++s) {
    const testing::TestSuite& suite = *unit.GetTestSuite(s);
    for (int t = 0; t < suite.total_test_count(); ++t) {
      const testing::TestInfo& test = *suite.GetTestInfo(t);
      if (!from_sources(test.file(), sources)) continue;
      defined = true;
      const std::string name = std::string(suite.name()) + "." + test.name();
      if (!filter_matches(filter, name)) continue;
      if (!chosen.empty()) chosen += ':';
      chosen += name;
    }
  }
  if (!defined) {
    std::fprintf(stderr, "no test of this program is defined in the given --test-source files\n");
    return 1;
  }
  GTEST_FLAG_SET(filter, chosen.empty() ? "-*" : chosen);
  return RUN_ALL_TESTS();
}
