#include "shell/push_inbox.hpp"

namespace ruvovi {

bool PushInbox::put(PagePush push) {
  std::lock_guard lock(mutex_);
  pushes_.push_back(std::move(push));
  return pushes_.size() == 1;
}

std::vector<PagePush> PushInbox::take() {
  std::lock_guard lock(mutex_);
  return std::exchange(pushes_, {});
}

}  // namespace ruvovi
