#pragma once
// The sessions an engine is running: a prompt's answer opens one, its "sessionEnded"
// event closes it. When the engine ends, each one still open is told ended, failed,
// so that the page never waits for a run that died with its engine.
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace ruvovi::engine {

class OpenSessions {
 public:
  void open(const std::string& key);
  // An event payload as it goes to the page; only "sessionEnded" ones are read.
  void note_event(std::string_view payload);
  // The "sessionEnded" payload of each session still open; none is open afterwards.
  std::vector<std::string> end_all();

 private:
  std::mutex mutex_;
  std::set<std::string> keys_;
};

}  // namespace ruvovi::engine
