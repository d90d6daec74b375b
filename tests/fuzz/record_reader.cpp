// The run-record readers: any bytes either fail or give a record that writes and reads back the
// same, nothing nested beyond the limit gets through, and the reader the run store loads records
// with takes and refuses what the parser does, reading the same value and the same record.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_check.hpp"
#include "json/json_reader.hpp"
#include "json/json_text.hpp"
#include "runs/service_run_store.hpp"
#include "runs/service_runs.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto value = ostrel::parse_json_value(text);
  ostrel::JsonReader reader(text);
  ostrel::Json read;
  const bool read_whole = reader.read_value(read) && reader.at_end();
  FUZZ_CHECK(read_whole == value.has_value());
  if (read_whole) FUZZ_CHECK(ostrel::compact_json(read) == ostrel::compact_json(*value));
  // The store's reader: the record of the parsed text, kept as a load keeps it.
  auto stored = ostrel::read_run_record_text(text);
  if (!value) {
    FUZZ_CHECK(!value.error().message.empty());
    FUZZ_CHECK(!stored);
    return 0;
  }
  auto record = ostrel::run_record_from_json(*value, "/w/runs/r");
  FUZZ_CHECK(stored.has_value() == record.has_value());
  if (!record) return 0;
  stored->record.run_directory = "/w/runs/r";
  ostrel::keep_listing_text(stored->record);
  const std::string listed = ostrel::run_listing_text(*record);
  FUZZ_CHECK(*stored->record.listing_text == listed);
  FUZZ_CHECK(ostrel::run_listing_text(stored->record) == listed);
  FUZZ_CHECK(ostrel::run_record_to_json(stored->record) == ostrel::run_record_to_json(*record));
  const ostrel::Json written = ostrel::run_record_to_json(*record);
  auto pretty = ostrel::pretty_json(written);
  FUZZ_CHECK(pretty.has_value());
  auto reread = ostrel::parse_json_value(*pretty);
  FUZZ_CHECK(reread.has_value());
  auto again = ostrel::run_record_from_json(*reread, "/w/runs/r");
  FUZZ_CHECK(again.has_value());
  FUZZ_CHECK(ostrel::run_record_to_json(*again) == written);
  // The searches over what the runtime replied walk the whole value.
  (void)ostrel::find_remote_endpoint(record->result);
  (void)ostrel::find_run_state(record->result);
  (void)ostrel::compact_json(ostrel::ostrel_run_json(*record));
  return 0;
}
