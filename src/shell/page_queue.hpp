#pragma once
// What waits for one window's page. At most one batch runs in the page at a time;
// what arrives meanwhile goes in the next one, in order, which may also wait for
// more to gather. Entries are joined into their batches as they come, so starting
// one copies nothing. Each entry keeps its producer's hold until the page has run
// its batch. Main thread only.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/shell.hpp"

namespace ruvovi {

// Script text of one batch at most, beyond its first entry: what the web process
// evaluates stays small, and a command's answer never waits behind much of it.
inline constexpr std::size_t kPageBatchBytes = 1024 * 1024;

// One entry for the page: `group` opens its group (its kind and name, as `[0,"name",`),
// `item` is its own text, and from `tail_at` on, when there, the item ends with
// members that entries in a row may share (see scalar_tail_start()).
struct PageEntry {
  std::string group;
  std::string item;
  std::size_t tail_at = std::string::npos;

  // The shareable members, from the comma before them to the closing brace.
  std::string_view tail() const {
    if (tail_at == std::string::npos) return {};
    return std::string_view(item).substr(tail_at, item.size() - 1 - tail_at);
  }
  std::string_view head() const { return std::string_view(item).substr(0, tail_at); }
};

class PageQueue {
 public:
  using Clock = std::chrono::steady_clock;

  // A batch holds at most `batch_limit` bytes of entries, one entry at least.
  explicit PageQueue(std::size_t batch_limit = kPageBatchBytes) : batch_limit_(batch_limit) {}

  struct Batch {
    std::uint64_t serial = 0;
    std::string array;  // the entries' groups as one script array, in order
  };

  // The names the page's bridge says it listens to; a saying older than the last
  // one taken is ignored.
  void set_listened(std::uint64_t serial, std::set<std::string, std::less<>> names);
  bool listens(std::string_view event) const;

  // An entry after one of the same group joins that group. Where it ends with the
  // same members as the one before it, a group of kind + 4 goes instead, as
  // `[kind + 4,"name",{members},`, its items without them. Dropped at once while the
  // page is stalled.
  void add(const PageEntry& entry, PageHold hold);

  // The next batch, when none is running or gathering and entries wait.
  std::optional<Batch> start_batch();
  // Between batches: no batch starts until the gathering ends.
  void gather() { gathering_ = true; }
  void end_gathering() { gathering_ = false; }
  bool gathering() const { return gathering_; }
  // Of the batch running now, or of the last one.
  std::uint64_t last_serial() const { return serial_; }
  // The page ran batch `serial`; its holds go. When it had been given up on: the
  // entries dropped since.
  std::optional<std::size_t> end_batch(std::uint64_t serial);
  // When the batch running now started.
  std::optional<Clock::time_point> running_since() const { return running_since_; }

  // The page stopped running script: what waits and runs is dropped, and so is
  // what comes, until the running batch ends.
  void give_up();
  bool stalled() const { return stalled_; }

  // A new document: nothing waits, nothing runs, nothing is listened to.
  void reset();

  std::size_t waiting() const { return waiting_entries_; }
  std::size_t waiting_bytes() const { return waiting_bytes_; }

 private:
  // A batch to be: "[", its groups with the commas between them, the last one still
  // open, and one copy of each hold its entries carry (the entries of one read share
  // one).
  struct Forming {
    std::string array;
    std::string open_group;
    std::string shared_tail;  // of the open group, when its items share one
    // Of the last entry, when written whole: its tail ends the array but for a brace.
    std::size_t last_tail_size = 0;
    std::string_view last_tail() const {
      return std::string_view(array).substr(array.size() - 1 - last_tail_size, last_tail_size);
    }
    std::size_t entries = 0;
    std::size_t bytes = 0;  // of its entries' groups and items
    std::vector<PageHold> holds;
  };
  // How an entry goes into a batch.
  enum class Join { kJoinsGroup, kJoinsShared, kOpensShared, kOpensGroup };
  static Join join_of(const Forming& batch, const PageEntry& entry);
  static std::size_t written_size(const Forming& batch, Join join, const PageEntry& entry);
  static void write(Forming& batch, Join join, const PageEntry& entry);
  void clear_waiting();

  const std::size_t batch_limit_;
  std::set<std::string, std::less<>> listened_;
  std::uint64_t listened_serial_ = 0;
  std::deque<Forming> waiting_;
  std::size_t waiting_entries_ = 0;
  std::size_t waiting_bytes_ = 0;  // of the entries' groups and items in waiting_
  std::vector<PageHold> running_;
  std::size_t running_entries_ = 0;
  std::optional<Clock::time_point> running_since_;
  std::uint64_t serial_ = 0;  // of the batch running now, or of the last one
  bool gathering_ = false;
  bool stalled_ = false;
  std::size_t dropped_ = 0;  // entries dropped since it was given up on
};

}  // namespace ruvovi
