/*
 * Checks how read_lines cuts a pipe's bytes into lines and what it does with those over a limit. A
 * line that fits, its newline counted, reaches the first callback; a longer one is left out and
 * only its length reaches the second. A writer thread feeds the pipe while the test's thread
 * reads.
 */
#include "engine/engine_readers.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <thread>
#include <vector>

namespace ruvovi::engine {
namespace {

struct Read {
  std::vector<std::string> lines;
  std::vector<std::size_t> dropped;
};

// Everything written to a pipe, read with `limit`.
Read read_all(const std::string& written, std::size_t limit) {
  int ends[2];
  EXPECT_EQ(::pipe(ends), 0);
  // The writer needs its own thread: the longest inputs exceed what a pipe usually holds, so
  // writing them before reading would block forever.
  std::thread writer([&] {
    std::string_view rest = written;
    while (!rest.empty()) {
      // Small and uneven writes, so lines cross the reader's chunks.
      const auto got = ::write(ends[1], rest.data(), std::min<std::size_t>(rest.size(), 3001));
      if (got <= 0) break;
      rest.remove_prefix(static_cast<std::size_t>(got));
    }
    ::close(ends[1]);
  });
  Read read;
  // Returns at end of file, which comes only once the writer has closed its end.
  read_lines(
      ends[0], [&](std::string_view line) { read.lines.emplace_back(line); }, limit,
      [&](std::size_t length) { read.dropped.push_back(length); });
  writer.join();
  ::close(ends[0]);
  return read;
}

TEST(ReadLines, ALineOverTheLimitIsDroppedAndReadingGoesOn) {
  const std::size_t limit = 20000;
  // 19,999 letters and the newline make exactly 20,000 bytes, which still fits; the next string
  // has 20,001.
  const std::string at_limit = std::string(limit - 1, 'a') + "\n";
  const std::string over = std::string(limit, 'b') + "\n";
  const std::string huge = std::string(10 * limit, 'c') + "\n";
  struct Case {
    const char* name;
    std::string written;
    std::vector<std::string> lines;
    std::vector<std::size_t> dropped;
  };
  // A last line without a newline is delivered as it is, or dropped with its length of 60,000.
  const std::vector<Case> cases = {
      {"short lines", "one\ntwo\n", {"one\n", "two\n"}, {}},
      {"exactly the limit", at_limit + "next\n", {at_limit, "next\n"}, {}},
      {"one byte over", over + "next\n", {"next\n"}, {over.size()}},
      {"many chunks over", "first\n" + huge + "next\n", {"first\n", "next\n"}, {huge.size()}},
      {"two in a row", huge + over + "next\n", {"next\n"}, {huge.size(), over.size()}},
      {"an unended last line over",
       "first\n" + std::string(3 * limit, 'd'),
       {"first\n"},
       {3 * limit}},
      {"an unended last line within", "first\nlast", {"first\n", "last"}, {}},
  };
  for (const auto& each : cases) {
    const Read read = read_all(each.written, limit);
    EXPECT_EQ(read.lines, each.lines) << each.name;
    EXPECT_EQ(read.dropped, each.dropped) << each.name;
  }
}

}  // namespace
}  // namespace ruvovi::engine
