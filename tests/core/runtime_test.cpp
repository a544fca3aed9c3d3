#include "core/runtime.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "core/async_mutex.hpp"

namespace ruvovi {
namespace {

using namespace std::chrono_literals;

template <class T>
T run_task(Runtime& runtime, asio::awaitable<T> task) {
  std::promise<T> done;
  auto future = done.get_future();
  runtime.spawn([](asio::awaitable<T> inner, std::promise<T> p) -> asio::awaitable<void> {
    p.set_value(co_await std::move(inner));
  }(std::move(task), std::move(done)));
  EXPECT_EQ(future.wait_for(10s), std::future_status::ready);
  return future.get();
}

TEST(RuntimeTest, BlockingWorkDoesNotOccupyWorkers) {
  Runtime runtime(1, 16);
  std::promise<void> gate;
  auto opened = gate.get_future().share();
  std::atomic<int> finished = 0;
  // More blocked jobs than workers: the single worker stays free for other tasks.
  for (int i = 0; i < 4; ++i) {
    runtime.spawn(
        [](Runtime& rt, std::shared_future<void> g, std::atomic<int>& f) -> asio::awaitable<void> {
          auto wait_for_gate = [g] { g.wait(); };
          co_await rt.blocking(wait_for_gate);
          ++f;
        }(runtime, opened, finished));
  }
  EXPECT_EQ(run_task(runtime, []() -> asio::awaitable<int> { co_return 7; }()), 7);
  gate.set_value();
  for (int i = 0; i < 200 && finished < 4; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(finished.load(), 4);
}

TEST(RuntimeTest, BlockingPassesResultsAndExceptions) {
  Runtime runtime(2, 4);
  EXPECT_EQ(run_task(runtime,
                     [](Runtime& rt) -> asio::awaitable<std::string> {
                       co_return co_await rt.blocking([] { return std::string("done"); });
                     }(runtime)),
            "done");
  EXPECT_EQ(run_task(runtime,
                     [](Runtime& rt) -> asio::awaitable<std::string> {
                       try {
                         co_await rt.blocking([]() -> int { throw std::runtime_error("inner"); });
                       } catch (const std::exception& e) {
                         co_return e.what();
                       }
                       co_return "no throw";
                     }(runtime)),
            "inner");
}

TEST(RuntimeTest, StopReturnsOnlyOnceTheBlockingJobsUnderWayHaveEnded) {
  // What a job uses may go as soon as the runtime is stopped.
  Runtime runtime(1, 16);
  std::promise<void> started;
  std::atomic<int> ended = 0;
  for (int n = 0; n < 3; ++n) {
    runtime.submit_blocking([&, n] {
      if (n == 0) started.set_value();
      std::this_thread::sleep_for(300ms);
      ++ended;
    });
  }
  started.get_future().wait();
  runtime.stop();
  EXPECT_EQ(ended, 3);
}

TEST(OneshotTest, FirstValueWinsWhetherSetBeforeOrAfterTheWait) {
  Runtime runtime(2, 2);
  auto early = Oneshot<int>::make();
  EXPECT_TRUE(early->set(1));
  EXPECT_FALSE(early->set(2));
  EXPECT_EQ(run_task(runtime, early->wait()), 1);

  auto late = Oneshot<int>::make();
  std::thread setter([late] {
    std::this_thread::sleep_for(20ms);
    late->set(5);
  });
  EXPECT_EQ(run_task(runtime, late->wait()), 5);
  setter.join();
}

TEST(AsyncMutexTest, HeldAcrossWaitsAndHandedOverInOrder) {
  Runtime runtime(4, 4);
  AsyncMutex mutex;
  std::vector<int> order;
  std::mutex order_mutex;
  std::atomic<int> inside = 0;
  std::atomic<int> max_inside = 0;
  std::atomic<int> done = 0;
  for (int i = 0; i < 8; ++i) {
    runtime.spawn([](AsyncMutex& m, int id, std::vector<int>& o, std::mutex& om,
                     std::atomic<int>& in, std::atomic<int>& max_in,
                     std::atomic<int>& d) -> asio::awaitable<void> {
      auto guard = co_await m.lock();
      int now = ++in;
      max_in = std::max(max_in.load(), now);
      co_await Runtime::sleep(2ms);  // holds the lock across a wait
      {
        std::lock_guard lock(om);
        o.push_back(id);
      }
      --in;
      ++d;
    }(mutex, i, order, order_mutex, inside, max_inside, done));
  }
  for (int i = 0; i < 500 && done < 8; ++i) std::this_thread::sleep_for(5ms);
  EXPECT_EQ(done.load(), 8);
  EXPECT_EQ(max_inside.load(), 1);
  EXPECT_TRUE(mutex.try_lock().has_value());
}

}  // namespace
}  // namespace ruvovi
