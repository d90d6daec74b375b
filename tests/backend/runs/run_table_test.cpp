// The run table's kept listing order and listing text, through the changes that must refresh
// them and those that must not, a whole-table replace while other threads list and look up
// records, and texts that change while others list; the suite also runs under ThreadSanitizer
// (the tsan preset).
#include "runs/run_table.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace ostrel {
namespace {

RunRecord record(std::string id, std::string created_at) {
  RunRecord run;
  run.id = std::move(id);
  run.created_at = std::move(created_at);
  run.state = RunState::finished;
  return run;
}

// The ids in listing order, from the listing of records that keep no text of their own.
std::vector<std::string> listed_ids(const RunTable& table) {
  return table.with_listing(
      [](const RunRecord& run) { return run.id; },
      [](std::string_view joined) {
        std::vector<std::string> ids;
        for (std::size_t from = 0; from < joined.size();) {
          const std::size_t comma = std::min(joined.find(',', from), joined.size());
          ids.emplace_back(joined.substr(from, comma - from));
          from = comma + 1;
        }
        return ids;
      });
}

// Runs `change` while three other threads check `whole` over and over; how many checks failed.
int failed_checks_during(const std::function<void()>& change, const std::function<bool()>& whole) {
  std::atomic<bool> done{false};
  std::atomic<int> failed{0};
  std::vector<std::thread> readers;
  for (int r = 0; r < 3; ++r) {
    readers.emplace_back([&] {
      while (!done) {
        if (!whole()) ++failed;
      }
    });
  }
  change();
  done = true;
  for (auto& reader : readers) reader.join();
  return failed;
}

// What the table writes for a record that keeps no listing text.
std::string written(const RunRecord& run) { return "(" + run.id + " " + std::string(run.state.text()) + ")"; }

std::string joined_listing(const RunTable& table) {
  return table.with_listing(written, [](std::string_view joined) { return std::string(joined); });
}

// The listing as the records stand: their texts newest first (ties in id order), joined.
std::string expected_listing(const RunTable& table) {
  std::vector<std::pair<std::string, std::string>> runs;  // created_at and text, in id order
  table.for_each([&](const RunRecord& run) {
    runs.emplace_back(run.created_at, run.listing_text ? *run.listing_text : written(run));
  });
  std::stable_sort(runs.begin(), runs.end(),
                   [](const auto& a, const auto& b) { return a.first > b.first; });
  std::string text;
  for (const auto& run : runs) {
    if (!text.empty()) text += ',';
    text += run.second;
  }
  return text;
}

void set_text(RunRecord& run, const std::string& text) {
  run.listing_text = std::make_shared<const std::string>(text);
}

RunRecord with_text(std::string id, std::string created_at, const std::string& text) {
  RunRecord run = record(std::move(id), std::move(created_at));
  set_text(run, text);
  return run;
}

TEST(RunTable, ListingTextFollowsEveryChangeOfTheTable) {
  RunTable table;
  EXPECT_EQ(joined_listing(table), "");
  // Two records of one time, listed in id order, and one without a text of its own.
  table.put(with_text("a", "2024-01-01T00:00:01+00:00", "A"));
  table.put(with_text("b", "2024-01-01T00:00:02+00:00", "B"));
  table.put(with_text("c", "2024-01-01T00:00:02+00:00", "C"));
  table.put(record("d", "2024-01-01T00:00:00+00:00"));
  ASSERT_EQ(joined_listing(table), "B,C,A,(d finished)");

  const auto change = [](const char* id, std::string text) {
    return [id, text](RunTable& t) {
      EXPECT_TRUE(t.update(id, [&](RunRecord& run) { set_text(run, text); }));
    };
  };
  struct Step {
    const char* label;
    std::function<void(RunTable&)> change;
    std::string listing;
  };
  const Step steps[] = {
      {"the first text longer", change("b", "B-longer"), "B-longer,C,A,(d finished)"},
      {"a middle text shorter", change("c", ""), "B-longer,,A,(d finished)"},
      {"a text of the same length", change("a", "Z"), "B-longer,,Z,(d finished)"},
      {"a text twice before a listing",
       [&](RunTable& t) {
         change("a", "A1")(t);
         change("a", "A22")(t);
       },
       "B-longer,,A22,(d finished)"},
      {"three texts at once",
       [&](RunTable& t) {
         change("c", "C3")(t);
         change("b", "B")(t);
         change("a", "A-last")(t);
       },
       "B,C3,A-last,(d finished)"},
      {"a record without a text changed in a field",
       [](RunTable& t) { EXPECT_TRUE(t.update("d", [](RunRecord& run) { run.state = RunState::failed; })); },
       "B,C3,A-last,(d failed)"},
      {"a record given a text", change("d", "D"), "B,C3,A-last,D"},
      {"a change that throws after its new text",
       [](RunTable& t) {
         EXPECT_THROW(t.update("c",
                               [](RunRecord& run) {
                                 set_text(run, "C-thrown");
                                 throw std::runtime_error("x");
                               }),
                      std::runtime_error);
       },
       "B,C-thrown,A-last,D"},
      {"an update that changes no text",
       [](RunTable& t) { EXPECT_TRUE(t.update("a", [](RunRecord& run) { run.state = RunState::parse("x"); })); },
       "B,C-thrown,A-last,D"},
      {"a text changed with the time",
       [](RunTable& t) {
         EXPECT_TRUE(t.update("d", [](RunRecord& run) {
           run.created_at = "2025-01-01T00:00:00+00:00";
           set_text(run, "D-new");
         }));
       },
       "D-new,B,C-thrown,A-last"},
      {"a record put in place of one",
       [](RunTable& t) { t.put(with_text("b", "2024-01-01T00:00:02+00:00", "B-put")); },
       "D-new,B-put,C-thrown,A-last"},
      {"a new record", [](RunTable& t) { t.put(with_text("e", "2026", "E")); },
       "E,D-new,B-put,C-thrown,A-last"},
      {"every text at once",
       [&](RunTable& t) {
         for (const char* id : {"c", "a", "e", "b", "d"}) change(id, std::string(id) + "5")(t);
       },
       "e5,d5,b5,c5,a5"},
      {"a text longer than the room left for it", change("b", std::string(6000, 'b')),
       "e5,d5," + std::string(6000, 'b') + ",c5,a5"},
      {"the same text short again", change("b", "B-put"), "e5,d5,B-put,c5,a5"},
      {"an erase", [](RunTable& t) { EXPECT_TRUE(t.erase("c")); }, "e5,d5,B-put,a5"},
      {"more changes than are patched",
       [&](RunTable& t) {
         for (int i = 0; i < 100; ++i) change(i % 2 ? "a" : "e", std::to_string(i))(t);
       },
       "98,d5,B-put,99"},
      {"a whole new table",
       [](RunTable& t) {
         RunTable::Records records;
         records.emplace("x", with_text("x", "2020-01-01T00:00:00+00:00", "X"));
         t.replace(std::move(records));
       },
       "X"},
      {"an empty table", [](RunTable& t) { t.replace({}); }, ""},
  };
  for (const Step& step : steps) {
    step.change(table);
    EXPECT_EQ(joined_listing(table), step.listing) << step.label;
    EXPECT_EQ(joined_listing(table), expected_listing(table)) << step.label;
  }
}

// Texts that change in length while other threads list: every listing is whole, each text one
// that its record really had.
TEST(RunTable, ListingIsNeverTornWhileTextsChange) {
  constexpr int kRecords = 40;
  constexpr int kChanges = 4000;
  // Version v of record i: "i.v" and then v % 7 dots, so that lengths change all the time.
  auto text_of = [](int i, int version) {
    return std::to_string(i) + "." + std::to_string(version) + std::string(version % 7, '.');
  };
  RunTable table;
  for (int i = 0; i < kRecords; ++i) {
    // Record i is listed i-th: the older, the later.
    table.put(with_text("r" + std::to_string(i), "2024-01-01T00:00:" + std::to_string(99 - i),
                        text_of(i, 0)));
  }
  const auto whole = [&] {
    const std::string listing = joined_listing(table);
    int i = 0;
    for (std::size_t from = 0; from <= listing.size(); ++i) {
      std::size_t comma = listing.find(',', from);
      if (comma == std::string::npos) comma = listing.size();
      const std::string text = listing.substr(from, comma - from);
      const std::size_t dot = text.find('.');
      const int version = dot == std::string::npos ? -1 : std::atoi(text.c_str() + dot + 1);
      if (version < 0 || text != text_of(i, version)) return false;
      from = comma + 1;
    }
    return i == kRecords;
  };
  const auto changes = [&] {
    for (int change = 1; change <= kChanges; ++change) {
      const int i = change % kRecords;
      EXPECT_TRUE(table.update("r" + std::to_string(i),
                               [&](RunRecord& run) { set_text(run, text_of(i, change)); }));
    }
  };
  EXPECT_EQ(failed_checks_during(changes, whole), 0);
  EXPECT_EQ(joined_listing(table), expected_listing(table));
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
         EXPECT_TRUE(t.update("c", [](RunRecord& run) { run.state = RunState::cancelled; }));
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
  const auto whole = [&] {
    const auto ids = listed_ids(table);
    const std::string generation = ids.empty() ? "" : ids[0].substr(0, ids[0].find('-'));
    bool whole = ids.size() == kRecords;
    for (int i = 0; whole && i < kRecords; ++i) {
      whole = ids[i] == generation + "-" + std::to_string(kRecords - 1 - i);
    }
    auto found = table.find(generation + "-0");
    // A later table may be in place by now, but never none at all.
    return whole && !table.empty() && (!found || found->created_at == "2024-01-01T00:00:10");
  };
  const auto replaces = [&] {
    for (int n = 1; n <= kReplaces; ++n) table.replace(table_of(n));
  };
  EXPECT_EQ(failed_checks_during(replaces, whole), 0);
  EXPECT_EQ(listed_ids(table).front(),
            std::to_string(kReplaces) + "-" + std::to_string(kRecords - 1));
}

}  // namespace
}  // namespace ostrel
