#include "service_verify.hpp"

namespace ostrel {

Result<Json> verify_local(const ServicePtr&) {
  return fail("local verification needs the run services, which this build does not have yet");
}

}  // namespace ostrel
