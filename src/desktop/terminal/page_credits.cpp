#include "desktop/terminal/page_credits.hpp"

namespace ruvovi::terminal {

Result<std::shared_ptr<PageCredits>> PageCredits::make() {
  RUVOVI_TRY(returned, EventSignal::make());
  return std::make_shared<PageCredits>(std::move(returned));
}

void PageCredits::take(const std::shared_ptr<PageCredits>& credits, Shell& shell) {
  credits->in_flight_.fetch_add(1);
  shell.post_main([credits] {
    credits->in_flight_.fetch_sub(1);
    credits->returned_.raise();
  });
}

}  // namespace ruvovi::terminal
