#include "engine/stderr_tail.hpp"

#include <gtest/gtest.h>

#include <cerrno>

namespace ruvovi::engine {
namespace {

const char* kNodeCrash =
    "file:///app/zoz-host/rpc.mjs:12\n"
    "    throw new Error(\"kaputt\");\n"
    "    ^\n"
    "\n"
    "Error: kaputt\n"
    "    at main (file:///app/zoz-host/rpc.mjs:12:11)\n"
    "    at node:internal/modules/run_main:123:5\r\n"
    "\n"
    "Node.js v20.20.2\n";

TEST(StderrLines, KeepsTheLastEightMeaningfulLines) {
  struct Case {
    const char* name;
    std::string text;
    std::string expected;
  };
  const Case cases[] = {
      {"node crash report", kNodeCrash, "file:///app/zoz-host/rpc.mjs:12\nError: kaputt"},
      {"empty", "", ""},
      {"only noise", "   \n^\nNode.js v22\n  at x\nthrow y\n", ""},
      {"carriage returns and spaces trimmed", "  one \r\n\ttwo\r\n", "one\ntwo"},
      {"a caret inside text counts", "^ here\n", "^ here"},
      {"last eight of ten", "1\n2\n3\n4\n5\n6\n7\n8\n9\n10", "3\n4\n5\n6\n7\n8\n9\n10"},
      {"internal anywhere in the line", "loading node:internal/x failed\nreal\n", "real"},
  };
  for (const auto& c : cases) EXPECT_EQ(last_stderr_lines(c.text), c.expected) << c.name;
}

TEST(StderrLines, ErrorTexts) {
  EXPECT_EQ(engine_disconnected_error(""), "Connessione agli agenti interrotta");
  EXPECT_EQ(engine_disconnected_error("Error: x\n  at y\n"),
            "Connessione agli agenti interrotta\nError: x");
  EXPECT_EQ(agent_connection_error(EPIPE, "boom\n"), "Il motore degli agenti si è chiuso.\nboom");
  EXPECT_EQ(agent_connection_error(EPIPE, "    at frame\nNode.js v20\n"),
            "Connessione agli agenti interrotta");
  EXPECT_EQ(agent_connection_error(EPIPE, ""), "Connessione agli agenti interrotta");
  EXPECT_EQ(agent_connection_error(EIO, ""),
            "Impossibile parlare con gli agenti: Input/output error (os error 5)");
}

TEST(StderrTail, KeepsTheLastBytesAtACharacterBoundary) {
  StderrTail tail;
  tail.append(std::string(20000, 'a'));
  EXPECT_EQ(tail.text(), std::string(kStderrTailBytes, 'a'));

  // The cut falls inside "é" (2 bytes): the partial character goes.
  StderrTail accented;
  const std::string text = "é" + std::string(kStderrTailBytes - 1, 'b');
  accented.append(text);
  EXPECT_EQ(accented.text(), std::string(kStderrTailBytes - 1, 'b'));
  accented.append("c");
  EXPECT_EQ(accented.text(), std::string(kStderrTailBytes - 1, 'b') + "c");

  StderrTail four;
  four.append("\xF0\x9F\x98\x80" + std::string(kStderrTailBytes - 2, 'd'));
  EXPECT_EQ(four.text(), std::string(kStderrTailBytes - 2, 'd'));
}

}  // namespace
}  // namespace ruvovi::engine
