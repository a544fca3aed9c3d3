// Several processes on one store file: concurrent writers, and a writer killed in
// the middle of its writes.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "desktop/store/first_value.hpp"
#include "desktop/store/persistent_store.hpp"
#include "support/temp_folder.hpp"

namespace ruvovi {
namespace {

// A forked writer: opens the store itself and reports each write on a pipe, one
// line per write ("+key" once committed, "!key error" when refused).
struct Writer {
  pid_t pid = -1;
  FILE* reports = nullptr;
};

Writer start_writer(const std::filesystem::path& file, const std::string& name, int writes) {
  int ends[2];
  if (pipe(ends) != 0) return {};
  pid_t pid = fork();
  if (pid == 0) {
    close(ends[0]);
    auto store = PersistentStore::open(file);
    if (!store) _exit(2);
    for (int n = 0; writes < 0 || n < writes; ++n) {
      const std::string key = name + "-" + std::to_string(n);
      // Alternate plain writes and compare-writes of a new key.
      auto done = n % 2 == 0 ? (*store)->write(key, key, nullptr)
                             : (*store)->compare_write(key, std::nullopt, key, nullptr);
      const std::string line = (done ? "+" + key : "!" + key + " " + done.error()) + "\n";
      if (write(ends[1], line.data(), line.size()) != static_cast<ssize_t>(line.size())) _exit(3);
    }
    _exit(0);
  }
  close(ends[1]);
  return {pid, fdopen(ends[0], "r")};
}

// Reads report lines until the pipe ends or `limit` lines were read.
void read_reports(Writer& writer, std::vector<std::string>& committed,
                  std::vector<std::string>& refused, std::size_t limit = SIZE_MAX) {
  char line[512];
  std::size_t read = 0;
  while (read < limit && std::fgets(line, sizeof line, writer.reports)) {
    std::string text(line);
    if (!text.empty() && text.back() == '\n') text.pop_back();
    (text[0] == '+' ? committed : refused).push_back(text.substr(1));
    ++read;
  }
}

int finish(Writer& writer) {
  std::fclose(writer.reports);
  int status = 0;
  waitpid(writer.pid, &status, 0);
  return status;
}

TEST(StoreProcessesTest, ConcurrentWritersLoseNoCommittedWriteAndCountExactlyThose) {
  testing::TempFolder folder;
  const auto file = folder / "rovidarari.sqlite";
  ASSERT_TRUE(PersistentStore::open(file).has_value());

  Writer first = start_writer(file, "first", 300);
  Writer second = start_writer(file, "second", 300);
  ASSERT_GT(first.pid, 0);
  ASSERT_GT(second.pid, 0);
  std::vector<std::string> committed, refused;
  read_reports(first, committed, refused);
  read_reports(second, committed, refused);
  EXPECT_EQ(finish(first), 0);
  EXPECT_EQ(finish(second), 0);

  EXPECT_EQ(committed.size() + refused.size(), 600u);
  // Under contention a compare-write may lose its snapshot, as a deferred transaction
  // does; a plain write (an even number) waits for the lock and is never refused.
  for (const auto& report : refused) {
    const auto space = report.find(' ');
    ASSERT_NE(space, std::string::npos) << report;
    EXPECT_EQ(report.substr(space + 1), "database is locked") << report;
    const int number = std::stoi(report.substr(report.rfind('-', space) + 1, space));
    EXPECT_EQ(number % 2, 1) << "a plain write was refused: " << report;
  }

  auto store = PersistentStore::open(file);
  ASSERT_TRUE(store.has_value());
  auto snapshot = (*store)->load();
  ASSERT_TRUE(snapshot.has_value());
  EXPECT_EQ((*snapshot)["revision"], committed.size());
  EXPECT_EQ((*snapshot)["entries"].size(), committed.size());
  for (const auto& key : committed) EXPECT_EQ((*snapshot)["entries"].value(key, ""), key) << key;
}

TEST(StoreProcessesTest, AWriterKilledMidLoopLeavesASoundFileWithEveryReportedWrite) {
  testing::TempFolder folder;
  const auto file = folder / "rovidarari.sqlite";
  ASSERT_TRUE(PersistentStore::open(file).has_value());

  Writer writer = start_writer(file, "doomed", -1);
  ASSERT_GT(writer.pid, 0);
  std::vector<std::string> committed, refused;
  read_reports(writer, committed, refused, 150);
  kill(writer.pid, SIGKILL);
  read_reports(writer, committed, refused);  // whatever it reported before it died
  const int status = finish(writer);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  EXPECT_TRUE(refused.empty());
  ASSERT_GE(committed.size(), 150u);

  auto store = PersistentStore::open(file);
  ASSERT_TRUE(store.has_value()) << store.error();
  EXPECT_EQ(testing::first_value(**store, "PRAGMA integrity_check"), "ok");
  auto snapshot = (*store)->load();
  ASSERT_TRUE(snapshot.has_value());
  for (const auto& key : committed) EXPECT_EQ((*snapshot)["entries"].value(key, ""), key) << key;
  // At most the one write in flight may have committed unreported.
  const auto revision = (*snapshot)["revision"].get<std::size_t>();
  EXPECT_GE(revision, committed.size());
  EXPECT_LE(revision, committed.size() + 1);
  EXPECT_EQ((*snapshot)["entries"].size(), revision);
}

}  // namespace
}  // namespace ruvovi
