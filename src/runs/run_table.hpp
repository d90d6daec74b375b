#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "json/json_text.hpp"
#include "json/kept_json.hpp"
#include "runs/run_state.hpp"

namespace ostrel {

namespace fs = std::filesystem;

struct RunRecord {
  // The three paths are held as their text and made paths where they are used: records load by
  // the thousand, and a path's list of its components took seven times the bytes of its text.
  std::string id;
  std::string run_directory;
  std::string executor;
  std::string graph_path;
  std::string inputs_path;
  RunState state;
  std::string created_at;
  std::string updated_at;
  std::optional<std::int32_t> exit_code;
  KeptJson result;  // null until a runtime reply arrives
  std::string stderr_text;
  std::optional<std::string> remote_reference;
  KeptHistory history;
  // run_listing_text of the record as its last persist or load left it, from which the table's
  // listing is joined; a loaded record's result and history are kept as their parts of it.
  // Every change of a table record is persisted, which refreshes it; none when unknown, and the
  // listing then writes the text from the fields.
  mutable std::shared_ptr<const std::string> listing_text;
};

// The run table: the records by id, behind a lock of its own that nothing outside takes. Every
// look at a record and every change goes through one call, which holds the lock for its length.
// A callback given to read, update, for_each or the listing runs under that lock: it may take
// config_lock shared (a persist does), but no lock that comes before the table's (settings_lock,
// processes_lock, a RunProcess::lock) and no other call of the table.
class RunTable {
 public:
  using Records = std::map<std::string, RunRecord, std::less<>>;
  // The records newest first: by the bytes of `created_at`, a text that is a prefix of another
  // the older; records of one time in id order.
  using Order = std::vector<const RunRecord*>;

  RunTable() = default;
  RunTable(const RunTable&) = delete;
  RunTable& operator=(const RunTable&) = delete;

  // A copy of the record; none when the table has no record of that id.
  std::optional<RunRecord> find(std::string_view id) const;
  bool contains(std::string_view id) const;
  std::size_t size() const;
  bool empty() const;

  // look(record) under the lock: true (or look's result) when the record exists, else false (or
  // none).
  template <class Look>
  auto read(std::string_view id, Look&& look) const {
    std::lock_guard lock(lock_);
    const auto found = records_.find(id);
    return call_on(found == records_.end() ? nullptr : &found->second, look);
  }

  // change(record) under the lock, as read. A change of `created_at` reorders the listing; a
  // new listing text is patched into the kept listing.
  template <class Change>
  auto update(std::string_view id, Change&& change) {
    std::lock_guard lock(lock_);
    const auto found = records_.find(id);
    if (found == records_.end()) return call_on<RunRecord>(nullptr, change);
    // Noted before the change returns, so that one that throws still leaves a sound listing.
    // The old text is held meanwhile, so that no new one can take its address.
    struct Noted {
      const RunTable& table;
      const RunRecord& record;
      const std::string created_at;
      const std::shared_ptr<const std::string> text;
      ~Noted() { table.note_change(record, created_at, text.get()); }
    } noted{*this, found->second, found->second.created_at, found->second.listing_text};
    return call_on(&found->second, change);
  }

  // visit(record) for every record in id order, under the lock.
  template <class Visit>
  void for_each(Visit&& visit) const {
    std::lock_guard lock(lock_);
    for (const auto& [id, record] : records_) visit(record);
  }

  // Adds the record under its id, or puts it in place of the record of that id.
  void put(RunRecord record);
  // Whether there was a record of that id.
  bool erase(std::string_view id);
  // Puts `records` in place of the whole table. The old records are freed after the lock is let
  // go: freeing thousands of records under it would keep every user of the table waiting.
  void replace(Records records);

  // use(joined) under the lock: the listing texts of the records in listing order, joined by
  // commas. The bytes are kept together from one listing to the next, so that a listing is one
  // pass over memory; they are written again when the order changes, and a record whose text
  // changed is patched in. `write(record)` gives the text of a record that keeps none.
  using TextWriter = std::string (*)(const RunRecord&);
  template <class Use>
  auto with_listing(TextWriter write, Use&& use) const {
    std::lock_guard lock(lock_);
    return use(std::string_view(listing(write)));
  }
  // The same when the lock is free at once; none when another holds it.
  template <class Use>
  auto try_with_listing(TextWriter write, Use&& use) const
      -> std::optional<decltype(use(std::declval<std::string_view>()))> {
    std::unique_lock lock(lock_, std::try_to_lock);
    if (!lock) return std::nullopt;
    return use(std::string_view(listing(write)));
  }

 private:
  template <class Record = const RunRecord, class Call>
  static auto call_on(Record* record, Call& call) {
    using Answer = std::invoke_result_t<Call&, Record&>;
    if constexpr (std::is_void_v<Answer>) {
      if (record) call(*record);
      return record != nullptr;
    } else {
      if (!record) return std::optional<Answer>();
      return std::optional<Answer>(call(*record));
    }
  }

  // The order, sorted anew when it no longer holds; the lock held.
  const Order& listing_order() const;
  // The joined texts, brought up to date; the lock held.
  const std::string& listing(TextWriter write) const;
  void write_listing(TextWriter write) const;
  void patch_listing(TextWriter write) const;
  // After an update of `record`: what it changed of the order or of the listing.
  void note_change(const RunRecord& record, const std::string& created_at,
                   const std::string* text) const noexcept;

  mutable std::mutex lock_;
  Records records_;
  mutable Order order_;
  mutable bool order_fresh_ = false;
  // The texts of order_ joined (listing_), where each ends in it, and the records of the order
  // whose texts changed since; listing_ holds only while listing_fresh_.
  mutable std::string listing_;
  mutable std::vector<std::size_t> listing_ends_;
  mutable std::vector<const RunRecord*> changed_;
  mutable bool listing_fresh_ = false;
};

}  // namespace ostrel
