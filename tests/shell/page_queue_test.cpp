#include "shell/page_queue.hpp"

#include <gtest/gtest.h>

#include <memory>

#include "core/json_string.hpp"

namespace ruvovi {
namespace {

// A hold that counts how many of its kind are still held.
struct Holds {
  std::shared_ptr<int> live = std::make_shared<int>(0);
  PageHold make() {
    ++*live;
    return PageHold(live.get(), [live = live](const void*) { --*live; });
  }
};

// An entry of `group`, its tail found as the shell finds it.
PageEntry entry(std::string group, std::string item) {
  const std::size_t tail_at = scalar_tail_start(item);
  return {std::move(group), std::move(item), tail_at};
}

// An entry of the group "[g,", as most of a flood's are.
void add(PageQueue& page, std::string_view item, PageHold hold) {
  page.add(entry("[g,", std::string(item)), std::move(hold));
}

TEST(PageQueue, OneBatchRunsAtATimeAndWhatCameMeanwhileGoesNextInOrder) {
  PageQueue page;
  Holds holds;
  add(page, "a", holds.make());
  add(page, "b", holds.make());
  auto first = page.start_batch();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->array, "[[g,a,b]]");
  add(page, "c", holds.make());
  add(page, "d", holds.make());
  EXPECT_FALSE(page.start_batch()) << "the first is still running";
  EXPECT_EQ(*holds.live, 4);

  EXPECT_FALSE(page.end_batch(first->serial));
  EXPECT_EQ(*holds.live, 2) << "the page ran a and b";
  auto second = page.start_batch();
  ASSERT_TRUE(second);
  EXPECT_EQ(second->array, "[[g,c,d]]");
  EXPECT_NE(second->serial, first->serial);
  page.end_batch(second->serial);
  EXPECT_EQ(*holds.live, 0);
  EXPECT_FALSE(page.start_batch()) << "nothing waits";
}

// What gathers waits with its holds, counted in bytes, and goes whole and in order
// once the gathering ends; a new document ends it too.
TEST(PageQueue, WhileItGathersNoBatchStartsAndThenOneTakesWhatGathered) {
  PageQueue page;
  Holds holds;
  page.gather();
  add(page, "bb", holds.make());
  add(page, "ccc", holds.make());
  EXPECT_FALSE(page.start_batch()) << "it gathers";
  EXPECT_EQ(page.waiting_bytes(), 11u);
  EXPECT_EQ(*holds.live, 2);

  page.end_gathering();
  auto batch = page.start_batch();
  ASSERT_TRUE(batch);
  EXPECT_EQ(batch->array, "[[g,bb,ccc]]");
  EXPECT_EQ(page.last_serial(), batch->serial);
  EXPECT_EQ(page.waiting_bytes(), 0u);
  page.end_batch(batch->serial);
  EXPECT_EQ(*holds.live, 0);

  add(page, "d", holds.make());
  page.gather();
  page.reset();
  EXPECT_FALSE(page.gathering());
  EXPECT_EQ(page.waiting_bytes(), 0u);
  add(page, "e", holds.make());
  EXPECT_TRUE(page.start_batch());
}

TEST(PageQueue, ABatchStaysWithinItsLimitButTakesOneEntryAtLeast) {
  struct Case {
    std::vector<std::string> calls;
    std::size_t limit;
    std::vector<std::string> batches;
  };
  const std::vector<Case> cases = {
      {{"aaaa", "bbbb", "cccc"}, 20, {"[[g,aaaa,bbbb,cccc]]"}},
      {{"aaaa", "bbbb", "cccc"}, 19, {"[[g,aaaa,bbbb]]", "[[g,cccc]]"}},
      {{"aaaa", "bbbb", "cccc"}, 14, {"[[g,aaaa]]", "[[g,bbbb]]", "[[g,cccc]]"}},
      {{std::string(50, 'x'), "y"}, 10, {"[[g," + std::string(50, 'x') + "]]", "[[g,y]]"}},
      {{"a", "b", "c"}, 1024, {"[[g,a,b,c]]"}},
  };
  for (const auto& each : cases) {
    PageQueue page(each.limit);
    for (const auto& call : each.calls) add(page, call, nullptr);
    std::vector<std::string> batches;
    while (auto batch = page.start_batch()) {
      batches.push_back(batch->array);
      page.end_batch(batch->serial);
    }
    EXPECT_EQ(batches, each.batches) << each.limit;
  }
}

// An entry joins the group before it when it is the same, and opens its own when not.
TEST(PageQueue, EntriesOfOneGroupInARowGoTogether) {
  PageQueue page;
  for (const auto& [group, item] :
       std::vector<std::pair<std::string, std::string>>{{"[0,\"x\",", "1"},
                                                        {"[1,7,", "2"},
                                                        {"[1,7,", "3"},
                                                        {"[0,\"x\",", "4"},
                                                        {"[2,\"x\",", "\"t\""}}) {
    page.add(entry(group, item), nullptr);
  }
  auto batch = page.start_batch();
  ASSERT_TRUE(batch);
  EXPECT_EQ(batch->array, R"([[0,"x",1],[1,7,2,3],[0,"x",4],[2,"x","t"]])");
  EXPECT_EQ(page.waiting(), 0u);
}

// An entry that ends with the same members as the one before it in its group opens
// a group where its items go without them; one that ends otherwise, or belongs to
// another group, opens a group of its own again.
TEST(PageQueue, EntriesEndingAlikeInARowShareTheirLastMembers) {
  const std::string events = R"([0,"x",)", channel = "[1,7,";
  const std::vector<std::pair<std::string, std::string>> entries = {
      {events, R"({"a":1,"k":"s"})"},  {events, R"({"a":2,"k":"s"})"},
      {events, R"({"a":3,"k":"s"})"},  {events, R"({"a":4,"k":"t"})"},
      {channel, R"({"a":5,"k":"t"})"}, {channel, R"({"a":6,"k":"t"})"},
      {events, R"({"a":[7]})"},        {events, R"({"a":8,"k":"t"})"},
      {R"([2,"x",)", R"("ticket")"},
  };
  PageQueue page;
  for (const auto& [group, item] : entries) page.add(entry(group, item), nullptr);
  EXPECT_EQ(page.waiting(), entries.size());
  auto batch = page.start_batch();
  ASSERT_TRUE(batch);
  EXPECT_EQ(batch->array,
            R"([[0,"x",{"a":1,"k":"s"}],[4,"x",{"k":"s"},{"a":2},{"a":3}],)"
            R"([0,"x",{"a":4,"k":"t"}],[1,7,{"a":5,"k":"t"}],[5,7,{"k":"t"},{"a":6}],)"
            R"([0,"x",{"a":[7]},{"a":8,"k":"t"}],[2,"x","ticket"]])");

  // Its opening counts against the limit; a new batch starts with a plain group.
  PageQueue limited(51);
  for (int a = 1; a <= 3; ++a) {
    limited.add(entry(events, R"({"a":)" + std::to_string(a) + R"(,"k":"s"})"), nullptr);
  }
  auto first = limited.start_batch();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->array, R"([[0,"x",{"a":1,"k":"s"}],[4,"x",{"k":"s"},{"a":2}]])");
  EXPECT_EQ(first->array.size(), 51u);
  limited.end_batch(first->serial);
  auto second = limited.start_batch();
  ASSERT_TRUE(second);
  EXPECT_EQ(second->array, R"([[0,"x",{"a":3,"k":"s"}]])");
}

// The events of one read share a hold: it goes only once the last batch holding any
// of them has run.
TEST(PageQueue, EntriesSharingAHoldKeepItUntilTheLastOfThemRan) {
  PageQueue page(19);
  Holds holds;
  {
    const PageHold shared = holds.make();
    for (const char* call : {"aaaa", "bbbb", "cccc"}) add(page, call, shared);
  }
  add(page, "dddd", holds.make());
  auto first = page.start_batch();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->array, "[[g,aaaa,bbbb]]");
  EXPECT_EQ(page.waiting(), 2u);
  EXPECT_EQ(page.waiting_bytes(), 14u);
  page.end_batch(first->serial);
  EXPECT_EQ(*holds.live, 2) << "cccc, which shares the first hold, has not run";
  auto second = page.start_batch();
  ASSERT_TRUE(second);
  EXPECT_EQ(second->array, "[[g,cccc,dddd]]");
  page.end_batch(second->serial);
  EXPECT_EQ(*holds.live, 0);
}

TEST(PageQueue, AStalledPageDropsWhatWaitsAndWhatComesUntilItRunsAgain) {
  PageQueue page;
  Holds holds;
  add(page, "a", holds.make());
  auto running = page.start_batch();
  ASSERT_TRUE(running);
  EXPECT_TRUE(page.running_since());
  add(page, "b", holds.make());
  page.give_up();
  EXPECT_TRUE(page.stalled());
  EXPECT_EQ(*holds.live, 0) << "its producers read on";
  add(page, "c", holds.make());
  add(page, "d", holds.make());
  EXPECT_EQ(*holds.live, 0);
  EXPECT_EQ(page.waiting(), 0u);
  EXPECT_EQ(page.waiting_bytes(), 0u);

  EXPECT_EQ(page.end_batch(running->serial), std::optional<std::size_t>(4));
  EXPECT_FALSE(page.stalled());
  add(page, "e", holds.make());
  auto next = page.start_batch();
  ASSERT_TRUE(next);
  EXPECT_EQ(next->array, "[[g,e]]");
}

TEST(PageQueue, ANewDocumentStartsEmptyAndALateEndOfTheOldOneMatchesNothing) {
  PageQueue page;
  Holds holds;
  page.set_listened(1, {"x"});
  add(page, "a", holds.make());
  auto old = page.start_batch();
  ASSERT_TRUE(old);
  add(page, "b", holds.make());
  page.reset();
  EXPECT_EQ(*holds.live, 0);
  EXPECT_FALSE(page.listens("x"));
  EXPECT_FALSE(page.running_since());

  add(page, "c", holds.make());
  auto fresh = page.start_batch();
  ASSERT_TRUE(fresh);
  page.end_batch(old->serial);
  EXPECT_TRUE(page.running_since()) << "the old document's end is not the new one's";
  EXPECT_EQ(*holds.live, 1);
  page.end_batch(fresh->serial);
  EXPECT_EQ(*holds.live, 0);
}

TEST(PageQueue, TheNewestSayingOfListenedNamesHolds) {
  PageQueue page;
  EXPECT_FALSE(page.listens("zoz-event"));
  page.set_listened(2, {"zoz-event", "terminal-data"});
  page.set_listened(1, {"stale"});  // arrived late
  EXPECT_TRUE(page.listens("zoz-event"));
  EXPECT_FALSE(page.listens("stale"));
  page.set_listened(3, {});
  EXPECT_FALSE(page.listens("zoz-event"));
}

}  // namespace
}  // namespace ruvovi
