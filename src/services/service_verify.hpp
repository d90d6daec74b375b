#pragma once

#include <chrono>

#include "model.hpp"
#include "result.hpp"

namespace ostrel {

// How long verification waits for its run: at most `polls` looks, `interval` apart.
struct VerifyPolling {
  int polls = 120;
  std::chrono::milliseconds interval{250};
};

// Preflights and runs the built-in verification graph locally and checks what it wrote.
[[nodiscard]] Result<Json> verify_local(const ServicePtr& service);
[[nodiscard]] Result<Json> verify_local(const ServicePtr& service, const VerifyPolling& polling);

// The built-in verification graph and the text its run must write.
Json verification_graph();
inline constexpr const char* kVerificationMessage = "Graph Ostrel runs locally.";

}  // namespace ostrel
