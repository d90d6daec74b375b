// The run table's kept listing order, through the changes that must refresh it and those that
// must not, and a whole-table replace while other threads list and look up records; the suite
// also runs under ThreadSanitizer (the tsan preset).
#include "run_table.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace ostrel {
namespace {

RunRecord record(std::string id, std::string created_at) {
  RunRecord run;
  run.id = std::move(id);
  run.created_at = std::move(created_at);
  run.state = "finished";
  return run;
}

std::vector<std::string> listed_ids(const RunTable& table) {
  return table.with_listing_order([](const RunTable::Order& order) {
    std::vector<std::string> ids;
    for (const RunRecord* run : order) ids.push_back(run->id);
    return ids;
  });
}

TEST(RunTable, ListingOrderFollowsEveryChangeOfTheTable) {
  RunTable table;
  table.put(record("a", "2024-01-01T00:00:01+00:00"));
  table.put(record("b", "2024-01-01T00:00:02+00:00"));
  ASSERT_EQ(listed_ids(table), (std::vector<std::string>{"b", "a"}));

  struct Step {
    const char* label;
    std::function<void(RunTable&)> change;
    std::vector<std::string> order;
  };
  const Step steps[] = {
      {"a new record",
       [](RunTable& t) { t.put(record("c", "2024-01-01T00:00:03+00:00")); },
       {"c", "b", "a"}},
      {"a record put in place of one older",
       [](RunTable& t) { t.put(record("b", "2023-12-31T00:00:00+00:00")); },
       {"c", "a", "b"}},
      {"an update of the time",
       [](RunTable& t) {
         EXPECT_TRUE(
             t.update("a", [](RunRecord& run) { run.created_at = "2025-01-01T00:00:00+00:00"; }));
       },
       {"a", "c", "b"}},
      {"an update of anything else",
       [](RunTable& t) {
         EXPECT_TRUE(t.update("c", [](RunRecord& run) { run.state = "cancelled"; }));
       },
       {"a", "c", "b"}},
      {"an update of an unknown id",
       [](RunTable& t) {
         EXPECT_FALSE(t.update("zz", [](RunRecord& run) { run.created_at = "9"; }));
       },
       {"a", "c", "b"}},
      {"an erase", [](RunTable& t) { EXPECT_TRUE(t.erase("c")); }, {"a", "b"}},
      {"an erase of an unknown id", [](RunTable& t) { EXPECT_FALSE(t.erase("c")); }, {"a", "b"}},
      {"a whole new table",
       [](RunTable& t) {
         RunTable::Records records;
         records.emplace("x", record("x", "2020-01-01T00:00:00+00:00"));
         records.emplace("y", record("y", "2021-01-01T00:00:00+00:00"));
         t.replace(std::move(records));
       },
       {"y", "x"}},
      {"an empty table", [](RunTable& t) { t.replace({}); }, {}},
  };
  for (const Step& step : steps) {
    step.change(table);
    EXPECT_EQ(listed_ids(table), step.order) << step.label;
    EXPECT_EQ(table.size(), step.order.size()) << step.label;
  }
}

TEST(RunTable, ReadersSeeOneWholeTableWhileItIsReplaced) {
  constexpr int kRecords = 50;
  constexpr int kReplaces = 200;
  // Table n holds records "n-0" … "n-49", each with the time of its place.
  auto table_of = [](int n) {
    RunTable::Records records;
    for (int i = 0; i < kRecords; ++i) {
      std::string id = std::to_string(n) + "-" + std::to_string(i);
      records.emplace(id, record(id, "2024-01-01T00:00:" + std::to_string(10 + i)));
    }
    return records;
  };
  RunTable table;
  table.replace(table_of(0));
  std::atomic<bool> done{false};
  std::atomic<int> torn{0};
  std::vector<std::thread> readers;
  for (int r = 0; r < 3; ++r) {
    readers.emplace_back([&] {
      while (!done) {
        const auto ids = listed_ids(table);
        const std::string generation = ids.empty() ? "" : ids[0].substr(0, ids[0].find('-'));
        bool whole = ids.size() == kRecords;
        for (int i = 0; whole && i < kRecords; ++i) {
          whole = ids[i] == generation + "-" + std::to_string(kRecords - 1 - i);
        }
        if (!whole) ++torn;
        auto found = table.find(generation + "-0");
        // A later table may be in place by now, but never none at all.
        if (table.empty() || (found && found->created_at != "2024-01-01T00:00:10")) ++torn;
      }
    });
  }
  for (int n = 1; n <= kReplaces; ++n) table.replace(table_of(n));
  done = true;
  for (auto& reader : readers) reader.join();
  EXPECT_EQ(torn.load(), 0);
  EXPECT_EQ(listed_ids(table).front(),
            std::to_string(kReplaces) + "-" + std::to_string(kRecords - 1));
}

}  // namespace
}  // namespace ostrel
