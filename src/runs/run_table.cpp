#include "runs/run_table.hpp"

#include <algorithm>
#include <array>
#include <cstddef>

#include "platform/files.hpp"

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
  listing_fresh_ = false;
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

namespace {

// Past this many changed records a listing writes the whole text again rather than patch it.
constexpr std::size_t kMostPatches = 64;
// Up to this many are patched in place, each moving the bytes after it; more are patched into a
// new copy in one pass.
constexpr std::size_t kMostPatchesInPlace = 4;

// Room for texts to grow in place: a change of a run adds some hundred bytes to its text.
std::size_t with_room(std::size_t size) { return size + size / 32 + 4096; }

// The record's listing text: its own, or one written for it into `written`.
const std::string& text_of(const RunRecord& record, RunTable::TextWriter write,
                           std::string& written) {
  if (record.listing_text) return *record.listing_text;
  written = write(record);
  return written;
}

}  // namespace

void RunTable::note_change(const RunRecord& record, const std::string& created_at,
                           const std::string* text) const noexcept {
  if (record.created_at != created_at) {
    order_fresh_ = false;
    return;
  }
  // A record without a text of its own may have changed in anything its written text shows.
  if (!listing_fresh_ || (record.listing_text && record.listing_text.get() == text)) return;
  try {
    if (changed_.size() < kMostPatches) {
      changed_.push_back(&record);
      return;
    }
  } catch (...) {
  }
  listing_fresh_ = false;
}

const std::string& RunTable::listing(TextWriter write) const {
  listing_order();  // a new order means a new listing
  if (!listing_fresh_) {
    write_listing(write);
  } else if (!changed_.empty()) {
    patch_listing(write);
  }
  return listing_;
}

void RunTable::write_listing(TextWriter write) const {
  changed_.clear();
  listing_ends_.clear();
  std::size_t size = order_.size();
  for (const RunRecord* record : order_) {
    if (record->listing_text) size += record->listing_text->size();
  }
  // The old bytes go first, so that the new ones need not sit beside them.
  std::string().swap(listing_);
  listing_.reserve(with_room(size));
  platform::advise_huge_pages(listing_.data(), listing_.capacity());
  listing_ends_.reserve(order_.size());
  std::string written;
  for (std::size_t i = 0; i < order_.size(); ++i) {
    // The records lie all over the heap: the next ones are asked for while this one is copied.
    if (i + 8 < order_.size()) __builtin_prefetch(order_[i + 8]->listing_text.get());
    if (i + 4 < order_.size() && order_[i + 4]->listing_text) {
      __builtin_prefetch(order_[i + 4]->listing_text->data());
    }
    if (i > 0) listing_ += ',';
    listing_ += text_of(*order_[i], write, written);
    listing_ends_.push_back(listing_.size());
  }
  listing_fresh_ = true;
}

void RunTable::patch_listing(TextWriter write) const {
  // A change kept each record's `created_at`, so each is found by the order's own key.
  const auto before = [](const RunRecord* a, const RunRecord* b) {
    return a->created_at != b->created_at ? b->created_at < a->created_at : a->id < b->id;
  };
  std::vector<std::size_t> places;
  places.reserve(changed_.size());
  for (const RunRecord* record : changed_) {
    const auto found = std::lower_bound(order_.begin(), order_.end(), record, before);
    if (found == order_.end() || *found != record) return write_listing(write);
    places.push_back(static_cast<std::size_t>(found - order_.begin()));
  }
  std::sort(places.begin(), places.end());
  places.erase(std::unique(places.begin(), places.end()), places.end());

  // Where each changed text lies now, and what replaces it.
  struct Patch {
    std::size_t place, start, end;
    std::string written;
    const std::string* text = nullptr;
  };
  listing_fresh_ = false;
  std::vector<Patch> patches(places.size());
  std::size_t size = listing_.size();
  for (std::size_t i = 0; i < places.size(); ++i) {
    Patch& patch = patches[i];
    patch.place = places[i];
    patch.start = patch.place == 0 ? 0 : listing_ends_[patch.place - 1] + 1;
    patch.end = listing_ends_[patch.place];
    patch.text = &text_of(*order_[patch.place], write, patch.written);
    size = size - (patch.end - patch.start) + patch.text->size();
  }

  if (patches.size() <= kMostPatchesInPlace && size <= listing_.capacity()) {
    // The last first, so that the places of the others hold.
    for (auto patch = patches.rbegin(); patch != patches.rend(); ++patch) {
      listing_.replace(patch->start, patch->end - patch->start, *patch->text);
    }
  } else {
    // One pass: the unchanged stretches copied whole, the changed texts between them.
    std::string patched;
    patched.reserve(with_room(size));
    platform::advise_huge_pages(patched.data(), patched.capacity());
    std::size_t copied = 0;  // listing_ is in patched up to here
    for (const Patch& patch : patches) {
      patched.append(listing_, copied, patch.start - copied);
      patched += *patch.text;
      copied = patch.end;
    }
    patched.append(listing_, copied);
    listing_.swap(patched);
  }

  std::ptrdiff_t shift = 0;
  std::size_t i = patches.front().place;
  for (const Patch& patch : patches) {
    for (; i < patch.place; ++i) listing_ends_[i] += static_cast<std::size_t>(shift);
    shift += static_cast<std::ptrdiff_t>(patch.text->size()) -
             static_cast<std::ptrdiff_t>(patch.end - patch.start);
  }
  for (; i < listing_ends_.size(); ++i) listing_ends_[i] += static_cast<std::size_t>(shift);
  changed_.clear();
  listing_fresh_ = true;
}

}  // namespace ostrel
