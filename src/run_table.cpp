#include "run_table.hpp"

#include <algorithm>
#include <array>

namespace ostrel {

std::optional<RunRecord> RunTable::find(std::string_view id) const {
  return read(id, [](const RunRecord& record) { return record; });
}

bool RunTable::contains(std::string_view id) const {
  return read(id, [](const RunRecord&) {});
}

std::size_t RunTable::size() const {
  std::lock_guard lock(lock_);
  return records_.size();
}

bool RunTable::empty() const { return size() == 0; }

void RunTable::put(RunRecord record) {
  std::lock_guard lock(lock_);
  const auto found = records_.find(record.id);
  if (found != records_.end()) {
    std::swap(found->second, record);  // the old record is freed outside the lock
  } else {
    std::string id = record.id;
    records_.emplace(std::move(id), std::move(record));
  }
  order_fresh_ = false;
}

bool RunTable::erase(std::string_view id) {
  Records::node_type gone;  // freed outside the lock
  std::lock_guard lock(lock_);
  const auto found = records_.find(id);
  if (found == records_.end()) return false;
  gone = records_.extract(found);
  order_fresh_ = false;
  return true;
}

void RunTable::replace(Records records) {
  std::lock_guard lock(lock_);
  records_.swap(records);
  order_fresh_ = false;
}

namespace {

// A record in the listing's sort: the first 32 bytes of its `created_at` packed big-endian into
// integers, so comparing two keys rarely has to look at the records themselves, which lie all
// over the heap (sorting through pointers to them was most of the listing's time).
struct ListingKey {
  std::array<std::uint64_t, 4> prefix;
  const RunRecord* record;
};

ListingKey listing_key(const RunRecord& record) {
  ListingKey key{{}, &record};
  const std::string& text = record.created_at;
  for (std::size_t i = 0; i < std::min<std::size_t>(text.size(), 32); ++i) {
    key.prefix[i / 8] |= std::uint64_t{static_cast<unsigned char>(text[i])} << (56 - 8 * (i % 8));
  }
  return key;
}

// Newest first: byte order of the texts, a text that is a prefix of another the smaller.
bool newer(const ListingKey& a, const ListingKey& b) {
  if (a.prefix != b.prefix) return a.prefix > b.prefix;
  // Equal prefixes: the texts agree on their first 32 bytes or one is shorter and padded.
  return b.record->created_at < a.record->created_at;
}

}  // namespace

const RunTable::Order& RunTable::listing_order() const {
  if (order_fresh_) return order_;
  std::vector<ListingKey> keys;
  keys.reserve(records_.size());
  for (const auto& [id, record] : records_) keys.push_back(listing_key(record));
  std::stable_sort(keys.begin(), keys.end(), newer);
  order_.clear();
  order_.reserve(keys.size());
  for (const ListingKey& key : keys) order_.push_back(key.record);
  order_fresh_ = true;
  return order_;
}

}  // namespace ostrel
