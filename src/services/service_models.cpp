#include "services/service_models.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <utility>

#include <fmt/core.h>

#include "platform/clock.hpp"
#include "platform/os_error.hpp"
#include "platform/pipes.hpp"
#include "platform/process.hpp"
#include "platform/threads.hpp"
#include "services/service_paths.hpp"
#include "services/service_runtime.hpp"
#include "services/service_support.hpp"
#include "json/text.hpp"

namespace ostrel {

namespace {

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

std::size_t skip_white_space(std::string_view text, std::size_t pos) {
  while (std::size_t length = white_space_length(text, pos)) pos += length;
  return pos;
}

// A plain decimal text ("12", "1.5", "1.", ".5") as a double; overflow gives infinity.
std::optional<double> parse_decimal(std::string_view text) {
  if (text.empty()) return std::nullopt;
  double value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value,
                                      std::chars_format::fixed);
  if (end != text.data() + text.size()) return std::nullopt;
  if (error == std::errc::result_out_of_range) {
    std::size_t first = text.find_first_not_of('0');
    std::size_t point = text.find('.');
    if (point == std::string_view::npos) point = text.size();
    bool large = first != std::string_view::npos && first < point;
    return large ? std::numeric_limits<double>::infinity() : 0.0;
  }
  if (error != std::errc()) return std::nullopt;
  return value;
}

bool is_size_char(char c) { return is_ascii_digit(c) || c == '.'; }

// "[KMGT]?i?B" at `pos`; the end of the unit, or none.
std::optional<std::size_t> match_unit(std::string_view text, std::size_t pos) {
  if (pos < text.size() && (text[pos] == 'K' || text[pos] == 'M' || text[pos] == 'G' ||
                            text[pos] == 'T')) {
    ++pos;
  }
  if (pos < text.size() && text[pos] == 'i') ++pos;
  if (pos < text.size() && text[pos] == 'B') return pos + 1;
  return std::nullopt;
}

struct SizeMatch {
  std::string_view received, received_unit, total, total_unit;
};

// Leftmost match of "([\d.]+)\s*([KMGT]?i?B)\s*/\s*([\d.]+)\s*([KMGT]?i?B)". Every quantifier is
// forced (backing off leaves a character the next item refuses), so only starts of [\d.] runs
// can begin a match, and a run that fails from its start fails from inside as well.
std::optional<SizeMatch> find_size_pair(std::string_view line) {
  for (std::size_t start = 0; start < line.size(); ++start) {
    if (!is_size_char(line[start]) || (start > 0 && is_size_char(line[start - 1]))) continue;
    std::size_t pos = start;
    while (pos < line.size() && is_size_char(line[pos])) ++pos;
    SizeMatch match;
    match.received = line.substr(start, pos - start);
    std::size_t unit_start = skip_white_space(line, pos);
    auto unit_end = match_unit(line, unit_start);
    if (!unit_end) continue;
    match.received_unit = line.substr(unit_start, *unit_end - unit_start);
    pos = skip_white_space(line, *unit_end);
    if (pos >= line.size() || line[pos] != '/') continue;
    pos = skip_white_space(line, pos + 1);
    std::size_t total_start = pos;
    while (pos < line.size() && is_size_char(line[pos])) ++pos;
    if (pos == total_start) continue;
    match.total = line.substr(total_start, pos - total_start);
    unit_start = skip_white_space(line, pos);
    unit_end = match_unit(line, unit_start);
    if (!unit_end) continue;
    match.total_unit = line.substr(unit_start, *unit_end - unit_start);
    return match;
  }
  return std::nullopt;
}

// Leftmost match of "(\d+(?:\.\d+)?)\s*%", its group. The same forcing argument as above holds,
// with the starts being the starts of digit runs.
std::optional<std::string_view> find_percent(std::string_view line) {
  for (std::size_t start = 0; start < line.size(); ++start) {
    if (!is_ascii_digit(line[start]) || (start > 0 && is_ascii_digit(line[start - 1]))) continue;
    std::size_t pos = start;
    while (pos < line.size() && is_ascii_digit(line[pos])) ++pos;
    if (pos + 1 < line.size() && line[pos] == '.' && is_ascii_digit(line[pos + 1])) {
      pos += 1;
      while (pos < line.size() && is_ascii_digit(line[pos])) ++pos;
    }
    std::size_t sign = skip_white_space(line, pos);
    if (sign < line.size() && line[sign] == '%') return line.substr(start, pos - start);
  }
  return std::nullopt;
}

bool contains_phase_word(std::string_view line) {
  std::string lower(line);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower.find("extract") != std::string::npos ||
         lower.find("convert") != std::string::npos ||
         lower.find("install") != std::string::npos;
}

// The listings, probe and preflight are short probes.
Result<Json> runtime_document(const DesktopService& service,
                              const std::vector<std::string>& args) {
  auto outcome = run_runtime_command(service, args, CommandKind::probe);
  if (!outcome) return fail(outcome.error());
  return command_outcome_json(*outcome);
}

bool flag_set(const Json& request, const char* name) {
  auto found = request.find(name);
  return found != request.end() && found->is_boolean() && found->get<bool>();
}

// The last line of a text that holds more than white space.
std::optional<std::string> last_non_blank_line(std::string_view text) {
  while (!text.empty()) {
    std::size_t cut = text.rfind('\n');
    std::string_view line = cut == std::string_view::npos ? text : text.substr(cut + 1);
    if (!trim_white_space(line).empty()) return std::string(line);
    if (cut == std::string_view::npos) break;
    text = text.substr(0, cut);
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::uint64_t> parse_byte_size(std::string_view number, std::string_view unit) {
  std::string upper(unit);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  double multiplier = 0;
  if (upper == "B") {
    multiplier = 1;
  } else if (upper == "KB" || upper == "KIB") {
    multiplier = 1024.0;
  } else if (upper == "MB" || upper == "MIB") {
    multiplier = 1048576.0;
  } else if (upper == "GB" || upper == "GIB") {
    multiplier = 1073741824.0;
  } else if (upper == "TB" || upper == "TIB") {
    multiplier = 1099511627776.0;
  } else {
    return std::nullopt;
  }
  auto value = parse_decimal(number);
  if (!value) return std::nullopt;
  double bytes = *value * multiplier;
  if (!(bytes >= 0)) return 0;  // negative or NaN
  if (bytes >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(bytes);
}

PullProgress parse_pull_progress(std::string_view line) {
  PullProgress progress;
  progress.installing = contains_phase_word(line);
  if (auto group = find_percent(line)) {
    if (auto value = parse_decimal(*group)) progress.percent = std::clamp(*value, 0.0, 100.0);
  }
  if (auto sizes = find_size_pair(line)) {
    progress.received_bytes = parse_byte_size(sizes->received, sizes->received_unit);
    progress.total_bytes = parse_byte_size(sizes->total, sizes->total_unit);
  }
  return progress;
}

OrderedJson model_pull_json(const ModelPull& pull) {
  auto optional = [](const auto& value) -> OrderedJson {
    if (!value) return nullptr;
    return OrderedJson(*value);
  };
  OrderedJson object = OrderedJson::object();
  object["model"] = pull.model;
  object["state"] = to_text(pull.state);
  object["percent"] =
      pull.percent && std::isfinite(*pull.percent) ? OrderedJson(*pull.percent) : OrderedJson();
  object["received_bytes"] = optional(pull.received_bytes);
  object["total_bytes"] = optional(pull.total_bytes);
  object["detail"] = optional(pull.detail);
  object["install_path"] = optional(pull.install_path);
  object["stderr"] = pull.stderr_text;
  object["updated_at"] = pull.updated_at;
  return object;
}

void apply_pull_progress_line(DesktopService& service, const std::string& model,
                              std::string_view line_bytes) {
  if (line_bytes.empty()) return;
  std::string text = lossy_utf8(line_bytes);
  std::string_view line = trim_white_space(text);
  if (line.empty()) return;
  PullProgress progress = parse_pull_progress(line);
  std::string now = platform::rfc3339_now();

  std::lock_guard lock(service.model_pulls_lock);
  auto found = service.model_pulls.find(model);
  if (found == service.model_pulls.end() || !model_pull_busy(found->second.state)) return;
  ModelPull& pull = found->second;
  // The tail of a tail plus a short line equals the tail of the whole, so the record never
  // holds more than the tail rule allows.
  if (!pull.stderr_text.empty()) pull.stderr_text.push_back('\n');
  pull.stderr_text.append(line);
  if (pull.stderr_text.size() > kTextTailBytes) pull.stderr_text = tail_text(pull.stderr_text);
  pull.detail = std::string(line);
  if (progress.percent) pull.percent = progress.percent;
  if (progress.received_bytes) pull.received_bytes = progress.received_bytes;
  if (progress.total_bytes) pull.total_bytes = progress.total_bytes;
  if (progress.installing) {
    pull.state = ModelPullState::installing;
  } else if (progress.percent || progress.received_bytes) {
    pull.state = ModelPullState::downloading;
  }
  pull.updated_at = std::move(now);
}

void mark_model_pull_failed(DesktopService& service, const std::string& model,
                            std::string_view message) {
  std::string now = platform::rfc3339_now();
  std::lock_guard lock(service.model_pulls_lock);
  auto found = service.model_pulls.find(model);
  if (found == service.model_pulls.end()) return;
  ModelPull& pull = found->second;
  pull.state = ModelPullState::failed;
  pull.detail = last_non_blank_line(pull.stderr_text).value_or(std::string(message));
  pull.updated_at = std::move(now);
}

std::vector<std::string> model_pull_arguments(const std::string& target, bool accept_license,
                                              bool allow_unsupported, bool force) {
  std::vector<std::string> args{"model", "pull", target};
  if (accept_license) args.emplace_back("--accept-model-license");
  if (allow_unsupported) args.emplace_back("--allow-unsupported");
  if (force) args.emplace_back("--force");
  return args;
}

void model_pull_worker(const ServicePtr& service, const fs::path& runtime,
                       const std::vector<std::string>& args, const fs::path& cwd,
                       const std::string& model) {
  platform::SpawnOptions options;
  options.program = runtime;
  options.args = args;
  options.cwd = cwd;
  options.capture_stdout = true;
  options.capture_stderr = true;
  options.inherit_stdin = true;
  auto child = platform::Child::spawn(options);
  if (!child) {
    mark_model_pull_failed(*service, model, "could not start model pull: " + child.error());
    return;
  }
  platform::UniqueFd out = child->take_stdout();
  platform::UniqueFd err = child->take_stderr();

  const std::size_t limit = service->limits.output_bytes;
  std::vector<platform::UniqueFd> pipes;
  pipes.push_back(std::move(out));
  auto reader = platform::PipeReaders::start(std::move(pipes), limit);
  if (!reader) {
    // Without a reader the child could block on a full stdout pipe: end it.
    (void)child->kill();
    (void)child->wait();
    mark_model_pull_failed(*service, model, "could not start model pull: " + reader.error());
    return;
  }

  std::string line;
  const auto take_progress = [&](std::size_t, std::string_view bytes) {
    for (const char byte : bytes) {
      if (byte == '\r' || byte == '\n') {
        apply_pull_progress_line(*service, model, line);
        line.clear();
      } else {
        line.push_back(byte);
      }
    }
    return line.size() <= limit;
  };
  const int stderr_fd[] = {err.get()};
  // A read error ends the reading and keeps what was read.
  auto drained = platform::drain_child_output(*child, stderr_fd, take_progress, std::nullopt);
  if (drained && drained->end == platform::DrainEnd::too_large) {
    (void)child->kill();
    (void)child->wait();
    mark_model_pull_failed(*service, model,
                           output_limit_text(runtime, args, limit, "standard error"));
    return;
  }
  apply_pull_progress_line(*service, model, line);
  err.reset();

  auto ended = child->wait();
  // Standard output gets no more time after the child's end than standard error had.
  const auto grace_end = drained && drained->grace_end
                             ? *drained->grace_end
                             : std::chrono::steady_clock::now() + platform::kOutputGraceAfterExit;
  platform::PipeOutput stdout_output = std::move((*reader)->finish(grace_end)[0]);
  // Whatever the runtime left running goes with the pull.
  child->end_group();
  if (stdout_output.too_large) {
    mark_model_pull_failed(*service, model,
                           output_limit_text(runtime, args, limit, "standard output"));
    return;
  }
  std::string output = lossy_utf8(stdout_output.bytes);
  std::string install_path(trim_white_space(output));

  if (!ended) {
    mark_model_pull_failed(*service, model, "model pull failed: " + ended.error());
    return;
  }
  if (auto signal = ended->signal()) {
    mark_model_pull_failed(*service, model,
                           "model pull " + platform::ended_by_signal_text(*signal));
    return;
  }
  if (ended->status() != 0) {
    mark_model_pull_failed(*service, model,
                           fmt::format("model pull exited with status {}", *ended->status()));
    return;
  }
  std::string now = platform::rfc3339_now();
  std::lock_guard lock(service->model_pulls_lock);
  auto found = service->model_pulls.find(model);
  if (found == service->model_pulls.end()) return;
  ModelPull& pull = found->second;
  pull.state = ModelPullState::installed;
  pull.percent = 100.0;
  if (pull.total_bytes) pull.received_bytes = pull.total_bytes;
  pull.install_path = install_path.empty() ? std::nullopt : std::optional(install_path);
  pull.detail = "Installed";
  pull.updated_at = std::move(now);
}

Result<std::optional<ModelPull>> start_model_pull(const ServicePtr& service, const Json& request) {
  if (!request.is_object()) return fail("model pull request must be an object");
  auto target = require_non_empty_string(request, "target");
  if (!target) return fail(target.error());
  if (auto valid = validate_model_id(*target); !valid) return fail(valid.error());
  bool accept_license = flag_set(request, "accept_license");
  bool allow_unsupported = flag_set(request, "allow_unsupported");
  bool force = flag_set(request, "force");
  auto runtime = runtime_path(*service);
  if (!runtime) return fail(runtime.error());

  {
    std::lock_guard lock(service->model_pulls_lock);
    auto found = service->model_pulls.find(*target);
    if (found != service->model_pulls.end() && model_pull_busy(found->second.state)) {
      return std::optional<ModelPull>(found->second);
    }
    ModelPull fresh;
    fresh.model = *target;
    fresh.state = ModelPullState::preparing;
    fresh.updated_at = platform::rfc3339_now();
    service->model_pulls.insert_or_assign(*target, std::move(fresh));
  }

  auto args = model_pull_arguments(*target, accept_license, allow_unsupported, force);
  fs::path cwd = workspace_root(*service);
  auto started = service->start_worker(
      "ostrel-model-pull-" + *target,
      [service, program = *runtime, args, cwd, model = *target] {
        try {
          model_pull_worker(service, program, args, cwd, model);
        } catch (const std::exception& error) {
          mark_model_pull_failed(*service, model, fmt::format("model pull failed: {}", error.what()));
        } catch (...) {
          mark_model_pull_failed(*service, model, "model pull failed");
        }
      });
  if (!started) {
    // The entry would otherwise stay "preparing" for ever and block every later pull.
    mark_model_pull_failed(*service, *target, started.error());
    return fail(started.error());
  }

  std::lock_guard lock(service->model_pulls_lock);
  auto found = service->model_pulls.find(*target);
  if (found == service->model_pulls.end()) return std::optional<ModelPull>();
  return std::optional<ModelPull>(found->second);
}

Result<ModelPull> inspect_model_pull(const DesktopService& service, std::string_view model) {
  std::lock_guard lock(service.model_pulls_lock);
  auto found = service.model_pulls.find(std::string(model));
  if (found == service.model_pulls.end()) {
    return fail(fmt::format("no model install is tracked for {}", echo(model)));
  }
  return found->second;
}

Result<Json> list_models(const DesktopService& service) {
  return runtime_document(service, {"model", "list", "--json"});
}

Result<Json> list_executors(const DesktopService& service) {
  return runtime_document(service, {"executor", "list", "--json"});
}

Result<Json> probe_executor(const DesktopService& service, const std::string& reference) {
  if (auto word = validate_argument_word(reference, "executor reference"); !word) {
    return fail(word.error());
  }
  return runtime_document(service, {"executor", "probe", reference, "--json"});
}

Result<Json> preflight_model(const DesktopService& service, const Json& request) {
  if (!request.is_object()) return fail("model preflight request must be an object");
  auto target = require_non_empty_string(request, "target");
  if (!target) return fail(target.error());
  if (auto valid = validate_model_id(*target); !valid) return fail(valid.error());
  return runtime_document(service, {"model", "pull", *target, "--preflight", "--json"});
}

}  // namespace ostrel
