#include "platform/page_budget.hpp"

#include <gtest/gtest.h>
#include <poll.h>

#include <atomic>
#include <thread>
#include <vector>

namespace ruvovi {
namespace {

std::shared_ptr<PageBudget> budget_of(std::size_t limit) {
  auto budget = PageBudget::make(limit);
  EXPECT_TRUE(budget) << budget.error();
  return *budget;
}

bool readable(int fd) {
  pollfd wait{fd, POLLIN, 0};
  return poll(&wait, 1, 0) == 1;
}

TEST(PageBudget, BytesComeBackWhenTheLastCopyOfTheirHoldIsDropped) {
  auto budget = budget_of(100);
  PageHold first = budget->take(60);
  EXPECT_TRUE(budget->available());
  PageHold second = budget->take(60);
  EXPECT_FALSE(budget->available());
  EXPECT_EQ(budget->in_flight(), 120u);
  EXPECT_FALSE(readable(budget->returned_fd()));

  PageHold copy = second;  // a second window took it too
  second.reset();
  EXPECT_EQ(budget->in_flight(), 120u);
  copy.reset();
  EXPECT_EQ(budget->in_flight(), 60u);
  EXPECT_TRUE(budget->available());
  EXPECT_TRUE(readable(budget->returned_fd()));
  budget->clear_returned();
  EXPECT_FALSE(readable(budget->returned_fd()));
  first.reset();
  EXPECT_EQ(budget->in_flight(), 0u);
}

TEST(PageBudget, AHoldOutlivesItsProducer) {
  PageHold hold;
  {
    auto budget = budget_of(10);
    hold = budget->take(50);
  }
  hold.reset();  // gives back to a budget nobody else holds, without fault
}

TEST(PageBudget, AWaitingProducerGoesOnOnceThePageRanWhatItHad) {
  auto budget = budget_of(1000);
  std::vector<PageHold> at_page;
  std::mutex page_mutex;
  std::atomic<int> emitted = 0;
  std::thread producer([&] {
    for (int n = 0; n < 100; ++n) {
      PageHold hold = budget->take(100);
      {
        std::lock_guard lock(page_mutex);
        at_page.push_back(std::move(hold));
      }
      ++emitted;
      budget->wait_available();
    }
  });
  // The page runs everything it has, now and then; the producer never has more
  // than its limit out at a time.
  while (emitted.load() < 100) {
    {
      std::lock_guard lock(page_mutex);
      EXPECT_LE(at_page.size(), 10u);
      at_page.clear();
    }
    std::this_thread::yield();
  }
  {
    std::lock_guard lock(page_mutex);
    at_page.clear();
  }
  producer.join();
  EXPECT_EQ(budget->in_flight(), 0u);
}

}  // namespace
}  // namespace ruvovi
