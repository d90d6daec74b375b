#pragma once

#include "model.hpp"
#include "result.hpp"

namespace ostrel {

// Preflights and runs the built-in verification graph locally and checks what it wrote.
[[nodiscard]] Result<Json> verify_local(const ServicePtr& service);

}  // namespace ostrel
