#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace ostrel {

// A run's state: the words the system sets, the runtime's own "planned", "preflighting" and
// "assigned", or an unlisted word kept as it stands, so that a record written by another version
// or by hand still loads and is written back unchanged. A switch over a state takes it as its
// Kind and names every case, `unlisted` included, so that the compiler finds each switch a new
// state must reach.
class RunState {
 public:
  enum class Kind : std::uint8_t {
    starting,
    submitting,
    running,
    queued,
    finished,
    failed,
    cancelled,
    planned,
    preflighting,
    assigned,
    unlisted,
  };
  using enum Kind;

  // A listed state. Only parse makes an unlisted one, which has a word of its own: `unlisted`
  // alone is a broken invariant.
  constexpr RunState(Kind kind = starting) : kind_(kind) {
    if (kind == unlisted) throw std::invalid_argument("an unlisted run state needs its word");
  }
  // The listed state of that word, else the word as an unlisted state.
  static RunState parse(std::string_view word);

  constexpr operator Kind() const { return kind_; }
  std::string_view text() const;

  friend bool operator==(const RunState& state, Kind kind) { return state.kind_ == kind; }
  friend bool operator==(const RunState& a, const RunState& b) {
    return a.kind_ == b.kind_ && a.word_ == b.word_;
  }

 private:
  Kind kind_;
  std::string word_;  // the unlisted word; empty for a listed state
};

// The word of a listed state; empty for `unlisted`, whose word only its RunState holds.
std::string_view to_text(RunState::Kind kind);

// Nothing moves a run in these states on by itself: finished, failed, cancelled.
bool run_final(RunState::Kind state);
// What creation, resume and the worker set while the worker is at work on a run (starting,
// submitting, running); a local run recorded in one of them when the application ended lost its
// process.
bool run_worker_active(RunState::Kind state);
// A remote run in these states is still under way on its executor, which an inspection asks:
// submitting, queued, assigned, running.
bool run_remote_active(RunState::Kind state);
// The states a runtime reply can report: all listed ones but starting and submitting.
bool run_reported(RunState::Kind state);

}  // namespace ostrel
