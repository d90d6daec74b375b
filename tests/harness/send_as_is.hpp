#pragma once

#include <httplib.h>

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace ostrel::harness {

// Sends `bytes` as they stand, `keep` holding them alive. The library compresses a body set as
// content, with Brotli at its slowest setting (seconds for a reply of a few megabytes), but not
// one of fixed length that a provider writes. An empty body has nothing to compress, and a
// provider of no bytes would be asked for them for ever.
inline void send_as_is(httplib::Response& response, std::string_view bytes,
                       std::shared_ptr<const void> keep, const std::string& content_type) {
  if (bytes.empty()) {
    response.set_content(std::string(), content_type);
    return;
  }
  response.set_content_provider(
      bytes.size(), content_type,
      [bytes, keep](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
        return sink.write(bytes.data() + offset, length);
      });
}

}  // namespace ostrel::harness
