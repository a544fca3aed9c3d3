#include "core/dispatcher.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <thread>

#include "support/fake_shell.hpp"

namespace ruvovi {
namespace {

using namespace std::chrono_literals;

// Captures how a request settled.
struct Settled {
  std::promise<Result<Answer>> promise;
  std::shared_future<Result<Answer>> future = promise.get_future().share();
  bool ready() const { return future.wait_for(0s) == std::future_status::ready; }
};

Request make_request(std::string name, Json args, std::shared_ptr<Settled> settled,
                     int* count = nullptr) {
  return Request{std::move(name), std::move(args), "main",
                 Responder([settled, count](Result<Answer> outcome) {
                   if (count) ++*count;
                   settled->promise.set_value(std::move(outcome));
                 })};
}

class DispatcherTest : public ::testing::Test {
 protected:
  testing::FakeShell shell;
  Runtime runtime{2, 8};
  States states;
  App app{shell, runtime, states};
  std::promise<void> release_slow;
  std::shared_future<void> slow_gate = release_slow.get_future().share();

  CommandTable table() {
    CommandTable rows;
    rows.push_back(sync_row("echo_text", [](Invocation& inv) -> Result<Answer> {
      auto text = inv.args.required<std::string>("text");
      if (!text) return fail(text.error());
      return Json(*text);
    }));
    rows.push_back(async_row(
        "slow_async",
        [gate = slow_gate, &rt = runtime](Invocation&) -> asio::awaitable<Result<Answer>> {
          auto wait_for_gate = [gate] { gate.wait(); };
          co_await rt.blocking(wait_for_gate);
          co_return Json("slow done");
        }));
    rows.push_back(async_row("async_echo", [](Invocation& inv) -> asio::awaitable<Result<Answer>> {
      auto text = inv.args.required<std::string>("text");
      if (!text) co_return fail(text.error());
      co_return Json(*text);
    }));
    rows.push_back(sync_row(
        "throws", [](Invocation&) -> Result<Answer> { throw std::runtime_error("boom"); }));
    rows.push_back(answered_false_row("native_screen_uses_system_picker"));
    return rows;
  }
};

TEST_F(DispatcherTest, NamesMatchExactlyByteForByte) {
  Dispatcher dispatcher(app, table());
  for (const char* name :
       {"Echo_text", "echo_text ", "echo_tex", "", "echo_text\n", " echo_text"}) {
    auto settled = std::make_shared<Settled>();
    auto request = make_request(name, Json{{"text", "x"}}, settled);
    EXPECT_FALSE(dispatcher.dispatch(request)) << '"' << name << '"';
    EXPECT_FALSE(request.responder.settled()) << "left for the shell to reject";
  }
  auto settled = std::make_shared<Settled>();
  auto request = make_request("echo_text", Json{{"text", "x"}}, settled);
  EXPECT_TRUE(dispatcher.dispatch(request));
}

TEST_F(DispatcherTest, SynchronousRowSettlesBeforeDispatchReturnsAsynchronousDoesNot) {
  Dispatcher dispatcher(app, table());
  auto sync = std::make_shared<Settled>();
  auto sync_request = make_request("echo_text", Json{{"text", "hi"}}, sync);
  dispatcher.dispatch(sync_request);
  ASSERT_TRUE(sync->ready());
  EXPECT_EQ(std::get<Json>(sync->future.get().value()), Json("hi"));

  auto slow = std::make_shared<Settled>();
  auto slow_request = make_request("slow_async", Json::object(), slow);
  dispatcher.dispatch(slow_request);
  EXPECT_FALSE(slow->ready());

  // A synchronous command sent after a slow asynchronous one is not delayed by it.
  auto after = std::make_shared<Settled>();
  auto after_request = make_request("echo_text", Json{{"text", "after"}}, after);
  dispatcher.dispatch(after_request);
  EXPECT_TRUE(after->ready());
  EXPECT_FALSE(slow->ready());

  release_slow.set_value();
  ASSERT_EQ(slow->future.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(std::get<Json>(slow->future.get().value()), Json("slow done"));
}

TEST_F(DispatcherTest, ArgumentErrorsAndEscapedExceptionsBecomeRejections) {
  Dispatcher dispatcher(app, table());
  struct Case {
    const char* name;
    Json args;
    const char* error;
  };
  const std::vector<Case> cases = {
      {"echo_text", Json::object(),
       "invalid args `text` for command `echo_text`: command echo_text missing required key text"},
      {"async_echo", Json{{"text", 3}},
       "invalid args `text` for command `async_echo`: invalid type: integer `3`, expected a "
       "string"},
      {"throws", Json::object(), "boom"},
  };
  for (const auto& c : cases) {
    auto settled = std::make_shared<Settled>();
    auto request = make_request(c.name, c.args, settled);
    ASSERT_TRUE(dispatcher.dispatch(request));
    ASSERT_EQ(settled->future.wait_for(5s), std::future_status::ready) << c.name;
    auto outcome = settled->future.get();
    ASSERT_FALSE(outcome) << c.name;
    EXPECT_EQ(outcome.error(), c.error);
  }
  release_slow.set_value();
}

TEST_F(DispatcherTest, SystemPickerQuestionIsAnsweredFalseWhateverTheArguments) {
  Dispatcher dispatcher(app, table());
  for (Payload payload : {Payload(Json(nullptr)), Payload(Json{{"x", 1}}), Payload(Bytes{1})}) {
    auto settled = std::make_shared<Settled>();
    Request request{
        "native_screen_uses_system_picker", payload, "main",
        Responder([settled](Result<Answer> o) { settled->promise.set_value(std::move(o)); })};
    ASSERT_TRUE(dispatcher.dispatch(request));
    ASSERT_TRUE(settled->ready());
    EXPECT_EQ(std::get<Json>(settled->future.get().value()), Json(false));
  }
  release_slow.set_value();
}

TEST(ResponderTest, SettlesExactlyOnceAndRejectsWhenDropped) {
  int calls = 0;
  std::string last;
  {
    Responder responder([&](Result<Answer> outcome) {
      ++calls;
      last = outcome ? answer_json_text(*outcome) : "error:" + outcome.error();
    });
    EXPECT_TRUE(responder.resolve(Json{{"a", 1}}));
    EXPECT_FALSE(responder.reject("late"));
    EXPECT_FALSE(responder.resolve(Json(2)));
  }
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(last, R"({"a":1})");
  {
    Responder dropped([&](Result<Answer> outcome) {
      ++calls;
      last = outcome ? "value" : outcome.error();
    });
  }
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(last, "request dropped");
}

TEST(DispatcherTableTest, ADuplicateNameIsAProgrammingError) {
  testing::FakeShell shell;
  Runtime runtime(1, 1);
  States states;
  App app{shell, runtime, states};
  CommandTable rows;
  rows.push_back(answered_false_row("x"));
  rows.push_back(answered_false_row("x"));
  EXPECT_THROW(Dispatcher(app, std::move(rows)), std::logic_error);
}

}  // namespace
}  // namespace ruvovi
