#include "json/kept_json.hpp"

namespace ostrel {

// The text was written from a value that parsed, so it parses; were it damaged in memory, the
// value would be what an absent one is.
template <>
void Kept<Json>::build() const {
  auto value = parse_json(*text());
  value_ = value ? std::move(*value) : Json(nullptr);
  source_.reset();
}

template <>
void Kept<std::vector<Json>>::build() const {
  auto value = parse_json(*text());
  value_.clear();
  if (value && value->is_array()) value_ = std::move(value->get_ref<Json::array_t&>());
  source_.reset();
}

}  // namespace ostrel
