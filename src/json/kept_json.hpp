#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "json/json_text.hpp"

namespace ostrel {

// A value held as its compact text until it is first used. Run records load by the thousand at
// start-up and most are only ever listed, from a text they keep anyway: the trees of their
// results and histories were most of the memory, and so of the time, a load took.
// Building the value from the text changes a const object: as for any record of the run table,
// one thread at a time (the holder of the table's lock) uses it.
template <class Value>
class Kept {
 public:
  Kept() = default;
  Kept(Value value) : value_(std::move(value)) {}
  Kept& operator=(Value value) {
    value_ = std::move(value);
    source_.reset();
    return *this;
  }

  // The value whose compact text as compact_json writes it (for a list, that of the JSON array
  // of its elements) is the `size` bytes of `source` at `offset`, a text others may share.
  // The text must read back as the value it was written from.
  static Kept from_text(std::shared_ptr<const std::string> source, std::size_t offset,
                        std::size_t size) {
    Kept kept;
    kept.source_ = std::move(source);
    kept.offset_ = offset;
    kept.size_ = size;
    return kept;
  }

  const Value& get() const {
    if (source_) build();
    return value_;
  }
  Value& get() {
    if (source_) build();
    return value_;
  }
  // The compact text while the value has not been built from it.
  std::optional<std::string_view> text() const {
    if (!source_) return std::nullopt;
    return std::string_view(*source_).substr(offset_, size_);
  }

 private:
  void build() const;

  mutable Value value_{};
  mutable std::shared_ptr<const std::string> source_;
  std::size_t offset_ = 0;
  std::size_t size_ = 0;
};

template <>
void Kept<Json>::build() const;
template <>
void Kept<std::vector<Json>>::build() const;

// A run's runtime result.
class KeptJson : public Kept<Json> {
 public:
  using Kept<Json>::Kept;
  using Kept<Json>::operator=;
  KeptJson(Kept<Json> kept) : Kept<Json>(std::move(kept)) {}

  operator const Json&() const { return get(); }
  template <class Key>
  Json& operator[](Key&& key) {
    return get()[std::forward<Key>(key)];
  }
  template <class Key>
  const Json& operator[](Key&& key) const {
    return get()[std::forward<Key>(key)];
  }
  bool is_null() const { return text() ? *text() == "null" : get().is_null(); }

  friend bool operator==(const KeptJson& a, const Json& b) { return a.get() == b; }
  friend bool operator==(const KeptJson& a, const KeptJson& b) { return a.get() == b.get(); }
  friend std::ostream& operator<<(std::ostream& out, const KeptJson& value) {
    return out << value.get();
  }
};

// A run's history entries, in order.
class KeptHistory : public Kept<std::vector<Json>> {
 public:
  using Kept<std::vector<Json>>::Kept;
  using Kept<std::vector<Json>>::operator=;
  KeptHistory(Kept<std::vector<Json>> kept) : Kept<std::vector<Json>>(std::move(kept)) {}

  std::size_t size() const { return get().size(); }
  bool empty() const { return get().empty(); }
  Json& operator[](std::size_t i) { return get()[i]; }
  const Json& operator[](std::size_t i) const { return get()[i]; }
  Json& back() { return get().back(); }
  const Json& back() const { return get().back(); }
  auto begin() { return get().begin(); }
  auto end() { return get().end(); }
  auto begin() const { return get().begin(); }
  auto end() const { return get().end(); }
  void push_back(Json entry) { get().push_back(std::move(entry)); }
  void clear() { *this = std::vector<Json>(); }
};

}  // namespace ostrel
