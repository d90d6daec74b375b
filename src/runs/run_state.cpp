#include "runs/run_state.hpp"

namespace ostrel {

namespace {

// What each state is: its word and the sets it belongs to.
struct Traits {
  std::string_view word;
  bool final;
  bool worker_active;
  bool remote_active;
  bool reported;
};

constexpr Traits traits(RunState::Kind kind) {
  // clang-format off
  switch (kind) {
    //                                           final  worker remote reported
    case RunState::starting:     return {"starting",     false, true,  false, false};
    case RunState::submitting:   return {"submitting",   false, true,  true,  false};
    case RunState::running:      return {"running",      false, true,  true,  true};
    case RunState::queued:       return {"queued",       false, false, true,  true};
    case RunState::finished:     return {"finished",     true,  false, false, true};
    case RunState::failed:       return {"failed",       true,  false, false, true};
    case RunState::cancelled:    return {"cancelled",    true,  false, false, true};
    case RunState::planned:      return {"planned",      false, false, false, true};
    case RunState::preflighting: return {"preflighting", false, false, false, true};
    case RunState::assigned:     return {"assigned",     false, false, true,  true};
    case RunState::unlisted:     return {"",             false, false, false, false};
  }
  // clang-format on
  return {"", false, false, false, false};
}

}  // namespace

std::string_view to_text(RunState::Kind kind) { return traits(kind).word; }

RunState RunState::parse(std::string_view word) {
  // The listed kinds come before `unlisted`.
  for (auto kind = Kind{}; kind != unlisted; kind = static_cast<Kind>(static_cast<int>(kind) + 1)) {
    if (to_text(kind) == word) return kind;
  }
  RunState state;
  state.kind_ = unlisted;
  state.word_ = word;
  return state;
}

std::string_view RunState::text() const {
  return kind_ == unlisted ? std::string_view(word_) : to_text(kind_);
}

bool run_final(RunState::Kind state) { return traits(state).final; }
bool run_worker_active(RunState::Kind state) { return traits(state).worker_active; }
bool run_remote_active(RunState::Kind state) { return traits(state).remote_active; }
bool run_reported(RunState::Kind state) { return traits(state).reported; }

}  // namespace ostrel
