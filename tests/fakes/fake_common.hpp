// Shared pieces of the two fake programs: scenario variables, output handling, files, time,
// SHA-256 and the canonical JSON text the UI fingerprints documents with.
#pragma once

#include <nlohmann/json.hpp>
#include <fmt/core.h>
#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fake {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// An error that ends the command: message on standard error, then the given exit status.
struct Failure : std::runtime_error {
  int status;
  Failure(const std::string& message, int exit_status = 1) : std::runtime_error(message), status(exit_status) {}
};

inline std::optional<std::string> env(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

inline std::string env_or(const std::string& name, const std::string& fallback) {
  return env(name).value_or(fallback);
}

inline long long env_number(const std::string& name, long long fallback) {
  auto text = env(name);
  if (!text || text->empty()) return fallback;
  long long value = 0;
  auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), value);
  if (ec != std::errc() || end != text->data() + text->size()) return fallback;
  return value;
}

inline std::vector<std::string> split(std::string_view text, char separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find(separator, start);
    if (end == std::string_view::npos) end = text.size();
    std::string part(text.substr(start, end - start));
    auto first = part.find_first_not_of(" \t");
    auto last = part.find_last_not_of(" \t");
    if (first != std::string::npos) parts.push_back(part.substr(first, last - first + 1));
    start = end + 1;
  }
  return parts;
}

inline void write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return;  // a closed reader is not our problem
    }
    bytes.remove_prefix(static_cast<size_t>(written));
  }
}

inline void err(std::string_view text) { write_all(2, text); }

inline void sleep_ms(long long ms) {
  if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// ---------------------------------------------------------------------------------------------
// Scenario: generic variables PREFIX<NAME> and PREFIX<NAME>_<KEY>, the keyed form winning.

class Scenario {
 public:
  Scenario(std::string prefix, std::string key) : prefix_(std::move(prefix)), key_(std::move(key)) {}

  std::optional<std::string> get(const std::string& name) const {
    if (!key_.empty()) {
      if (auto keyed = env(prefix_ + name + "_" + key_)) return keyed;
    }
    return env(prefix_ + name);
  }

  long long number(const std::string& name, long long fallback) const {
    auto text = get(name);
    if (!text || text->empty()) return fallback;
    try {
      return std::stoll(*text);
    } catch (...) {
      return fallback;
    }
  }

  bool flag(const std::string& name) const {
    auto text = get(name);
    return text && !text->empty() && *text != "0" && *text != "false";
  }

  const std::string& key() const { return key_; }

  // Called before the command does anything.
  void before(const std::string& command_text) const {
    sleep_ms(number("DELAY_MS", 0));
    if (flag("HANG")) hang();
    if (flag("FAIL")) {
      auto message = get("STDERR");
      err(message ? *message : fmt::format("error: forced failure of {}\n", command_text));
      finish_process(static_cast<int>(number("EXIT", 1)), true);
    }
  }

  // Writes the command's standard output (or its replacement) and the extra output, then ends
  // the process as asked.
  [[noreturn]] void finish(const std::string& stdout_text, int status) const {
    if (auto replaced = get("STDOUT")) {
      write_all(1, *replaced);
    } else {
      write_all(1, stdout_text);
    }
    if (auto extra = get("STDERR")) err(*extra);
    write_filler(1, number("STDOUT_BYTES", 0));
    write_filler(2, number("STDERR_BYTES", 0));
    if (auto invalid = get("INVALID_UTF8")) {
      static constexpr std::string_view bad = "\xff\xfe bad \xc3";
      if (*invalid == "stdout" || *invalid == "both") write_all(1, bad);
      if (*invalid == "stderr" || *invalid == "both" || *invalid == "1") write_all(2, bad);
    }
    auto exit_text = get("EXIT");
    int code = status;
    if (exit_text && !exit_text->empty()) code = static_cast<int>(number("EXIT", status));
    finish_process(code, false);
  }

 private:
  // Never answers: neither the process nor a descendant that holds its pipes ends by itself,
  // so only ending the whole process group ends the command.
  [[noreturn]] static void hang() {
    if (::fork() == 0) {
      for (;;) ::pause();
    }
    for (;;) ::pause();
  }

  static void write_filler(int fd, long long count) {
    if (count <= 0) return;
    std::string bytes(static_cast<size_t>(count % 3), 'x');
    bytes.reserve(static_cast<size_t>(count));
    while (bytes.size() < static_cast<size_t>(count)) bytes += "\xe2\x82\xac";
    write_all(fd, bytes);
  }

  [[noreturn]] void finish_process(int code, bool skip_extras) const {
    (void)skip_extras;
    long long grandchild_ms = number("GRANDCHILD_MS", 0);
    if (grandchild_ms > 0) {
      pid_t pid = ::fork();
      if (pid == 0) {
        err(fmt::format("grandchild {}\n", ::getpid()));
        sleep_ms(grandchild_ms);
        ::_exit(0);
      }
    }
    if (auto signal_text = get("SIGNAL"); signal_text && !signal_text->empty()) {
      int sig = 0;
      if (*signal_text == "KILL") sig = SIGKILL;
      else if (*signal_text == "TERM") sig = SIGTERM;
      else if (*signal_text == "SEGV") sig = SIGSEGV;
      else if (*signal_text == "ABRT") sig = SIGABRT;
      else if (*signal_text == "INT") sig = SIGINT;
      else sig = std::atoi(signal_text->c_str());
      if (sig > 0) {
        rlimit no_core{0, 0};
        ::setrlimit(RLIMIT_CORE, &no_core);
        std::signal(sig, SIG_DFL);
        ::kill(::getpid(), sig);
        sleep_ms(1000);
      }
    }
    ::_exit(code);
  }

  std::string prefix_;
  std::string key_;
};

// ---------------------------------------------------------------------------------------------
// Command-line options: positionals, flags and options with values, checked per command.

struct Args {
  std::vector<std::string> positional;
  std::vector<std::pair<std::string, std::string>> options;  // value options, in order
  std::vector<std::string> flags;

  static Args parse(const std::vector<std::string>& words, const std::vector<std::string>& value_options,
                    const std::vector<std::string>& flag_options) {
    Args args;
    for (size_t i = 0; i < words.size(); ++i) {
      const std::string& word = words[i];
      if (word.rfind("--", 0) == 0) {
        if (std::find(value_options.begin(), value_options.end(), word) != value_options.end()) {
          if (i + 1 >= words.size()) throw Failure(fmt::format("error: {} needs a value", word), 2);
          args.options.emplace_back(word, words[++i]);
        } else if (std::find(flag_options.begin(), flag_options.end(), word) != flag_options.end()) {
          args.flags.push_back(word);
        } else {
          throw Failure(fmt::format("error: unexpected argument '{}'", word), 2);
        }
      } else {
        args.positional.push_back(word);
      }
    }
    return args;
  }

  bool has(const std::string& flag) const {
    return std::find(flags.begin(), flags.end(), flag) != flags.end();
  }

  std::optional<std::string> value(const std::string& option) const {
    for (const auto& [name, text] : options) {
      if (name == option) return text;
    }
    return std::nullopt;
  }

  std::string required(const std::string& option) const {
    auto text = value(option);
    if (!text) throw Failure(fmt::format("error: missing {}", option), 2);
    return *text;
  }

  std::vector<std::string> all(const std::string& option) const {
    std::vector<std::string> values;
    for (const auto& [name, text] : options) {
      if (name == option) values.push_back(text);
    }
    return values;
  }

  void expect_positional(size_t count, const std::string& usage) const {
    if (positional.size() != count) throw Failure(fmt::format("error: usage: {}", usage), 2);
  }
};

// ---------------------------------------------------------------------------------------------
// Files.

inline std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw Failure(fmt::format("error: cannot read {}: {}", path.string(), std::strerror(errno)), 2);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

inline Json read_json_file(const fs::path& path, int status = 2) {
  std::string text = read_file(path);
  try {
    return Json::parse(text);
  } catch (const std::exception& error) {
    throw Failure(fmt::format("error: {} is not JSON: {}", path.string(), error.what()), status);
  }
}

inline std::optional<Json> try_read_json(const fs::path& path) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  try {
    return Json::parse(text.str());
  } catch (...) {
    return std::nullopt;
  }
}

inline void write_file_atomic(const fs::path& path, std::string_view bytes) {
  std::error_code ec;
  if (path.has_parent_path()) fs::create_directories(path.parent_path(), ec);
  fs::path temporary = path;
  temporary += fmt::format(".tmp-{}", ::getpid());
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (!out) throw Failure(fmt::format("error: cannot write {}: {}", path.string(), std::strerror(errno)), 2);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw Failure(fmt::format("error: cannot write {}", path.string()), 2);
  }
  fs::rename(temporary, path, ec);
  if (ec) throw Failure(fmt::format("error: cannot write {}: {}", path.string(), ec.message()), 2);
}

inline void write_json_atomic(const fs::path& path, const Json& value) {
  write_file_atomic(path, value.dump(2) + "\n");
}

// One whole line per write, so readers never see two processes' lines interleaved.
inline void append_line(const fs::path& path, const std::string& line) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) throw Failure(fmt::format("error: cannot append to {}: {}", path.string(), std::strerror(errno)), 2);
  write_all(fd, line + "\n");
  ::close(fd);
}

// An exclusive advisory lock on a file, held for the object's lifetime.
class FileLock {
 public:
  explicit FileLock(const fs::path& path) {
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd_ >= 0) ::flock(fd_, LOCK_EX);
  }
  ~FileLock() {
    if (fd_ >= 0) {
      ::flock(fd_, LOCK_UN);
      ::close(fd_);
    }
  }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

 private:
  int fd_ = -1;
};

inline void log_invocation(const std::string& variable, const std::vector<std::string>& words) {
  auto path = env(variable);
  if (!path || path->empty()) return;
  std::error_code ec;
  Json line = {{"argv", words}, {"cwd", fs::current_path(ec).string()}, {"pid", ::getpid()}};
  try {
    append_line(*path, line.dump(-1, ' ', false, Json::error_handler_t::replace));
  } catch (...) {
  }
}

// ---------------------------------------------------------------------------------------------
// Time and random ids.

inline std::string now_rfc3339() {
  auto now = std::chrono::system_clock::now();
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
  std::time_t seconds = static_cast<std::time_t>(ms / 1000);
  std::tm utc{};
  ::gmtime_r(&seconds, &utc);
  char buffer[40];
  std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%S", &utc);
  std::string text = buffer;
  if (ms % 1000 != 0) text += fmt::format(".{:03}", ms % 1000);
  return text + "+00:00";
}

inline std::string random_hex(size_t digits) {
  static std::mt19937_64 generator{std::random_device{}() ^ (static_cast<uint64_t>(::getpid()) << 32)};
  std::string text;
  while (text.size() < digits) text += fmt::format("{:016x}", generator());
  return text.substr(0, digits);
}

// ---------------------------------------------------------------------------------------------
// SHA-256.

class Sha256 {
 public:
  Sha256() { reset(); }

  void update(std::string_view data) {
    for (unsigned char byte : data) {
      block_[block_size_++] = byte;
      if (block_size_ == 64) {
        transform();
        bit_count_ += 512;
        block_size_ = 0;
      }
    }
  }

  std::string hex() {
    uint64_t total_bits = bit_count_ + block_size_ * 8ULL;
    size_t index = block_size_;
    block_[index++] = 0x80;
    if (index > 56) {
      while (index < 64) block_[index++] = 0;
      transform();
      index = 0;
    }
    while (index < 56) block_[index++] = 0;
    for (int i = 7; i >= 0; --i) block_[index++] = static_cast<uint8_t>(total_bits >> (i * 8));
    transform();
    std::string text;
    for (uint32_t word : state_) text += fmt::format("{:08x}", word);
    reset();
    return text;
  }

 private:
  void reset() {
    state_ = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    block_size_ = 0;
    bit_count_ = 0;
  }

  static uint32_t rotr(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

  void transform() {
    static constexpr uint32_t k[64] = {
        0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
        0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
        0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
        0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
        0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
        0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
        0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
        0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};
    uint32_t w[64];
    for (int i = 0; i < 16; ++i) {
      w[i] = (uint32_t(block_[i * 4]) << 24) | (uint32_t(block_[i * 4 + 1]) << 16) |
             (uint32_t(block_[i * 4 + 2]) << 8) | uint32_t(block_[i * 4 + 3]);
    }
    for (int i = 16; i < 64; ++i) {
      uint32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
      uint32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
      w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3];
    uint32_t e = state_[4], f = state_[5], g = state_[6], h = state_[7];
    for (int i = 0; i < 64; ++i) {
      uint32_t s1 = rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25);
      uint32_t ch = (e & f) ^ (~e & g);
      uint32_t t1 = h + s1 + ch + k[i] + w[i];
      uint32_t s0 = rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22);
      uint32_t maj = (a & b) ^ (a & c) ^ (b & c);
      uint32_t t2 = s0 + maj;
      h = g;
      g = f;
      f = e;
      e = d + t1;
      d = c;
      c = b;
      b = a;
      a = t1 + t2;
    }
    state_[0] += a;
    state_[1] += b;
    state_[2] += c;
    state_[3] += d;
    state_[4] += e;
    state_[5] += f;
    state_[6] += g;
    state_[7] += h;
  }

  std::array<uint32_t, 8> state_{};
  std::array<uint8_t, 64> block_{};
  size_t block_size_ = 0;
  uint64_t bit_count_ = 0;
};

inline std::string sha256_hex(std::string_view data) {
  Sha256 hash;
  hash.update(data);
  return hash.hex();
}

// ---------------------------------------------------------------------------------------------
// Canonical JSON: keys sorted by UTF-16 code units, ECMA-262 number text, every code unit from
// U+007F up escaped, so the fingerprints equal the ones the editor computes.

inline std::u16string utf16(std::string_view text) {
  std::u16string units;
  for (size_t i = 0; i < text.size();) {
    unsigned char lead = static_cast<unsigned char>(text[i]);
    uint32_t code = 0xfffd;
    size_t length = 1;
    if (lead < 0x80) {
      code = lead;
    } else if ((lead >> 5) == 0x6 && i + 1 < text.size()) {
      code = ((lead & 0x1f) << 6) | (text[i + 1] & 0x3f);
      length = 2;
    } else if ((lead >> 4) == 0xe && i + 2 < text.size()) {
      code = ((lead & 0x0f) << 12) | ((text[i + 1] & 0x3f) << 6) | (text[i + 2] & 0x3f);
      length = 3;
    } else if ((lead >> 3) == 0x1e && i + 3 < text.size()) {
      code = ((lead & 0x07) << 18) | ((text[i + 1] & 0x3f) << 12) | ((text[i + 2] & 0x3f) << 6) |
             (text[i + 3] & 0x3f);
      length = 4;
    }
    i += length;
    if (code >= 0x10000) {
      code -= 0x10000;
      units.push_back(static_cast<char16_t>(0xd800 + (code >> 10)));
      units.push_back(static_cast<char16_t>(0xdc00 + (code & 0x3ff)));
    } else {
      units.push_back(static_cast<char16_t>(code));
    }
  }
  return units;
}

inline std::string ecma_number(double value) {
  if (value == 0) return "0";
  if (!std::isfinite(value)) throw Failure("error: Invalid canonical JSON: expected an object", 2);
  if (value < 0) return "-" + ecma_number(-value);
  char buffer[64];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  std::string scientific(buffer, result.ptr);
  auto e_at = scientific.find('e');
  std::string mantissa = scientific.substr(0, e_at);
  int exponent = std::stoi(scientific.substr(e_at + 1));
  std::string digits;
  for (char c : mantissa) {
    if (c != '.') digits += c;
  }
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  int k = static_cast<int>(digits.size());
  int n = exponent + 1;
  if (k <= n && n <= 21) return digits + std::string(static_cast<size_t>(n - k), '0');
  if (0 < n && n <= 21) return digits.substr(0, static_cast<size_t>(n)) + "." + digits.substr(static_cast<size_t>(n));
  if (-6 < n && n <= 0) return "0." + std::string(static_cast<size_t>(-n), '0') + digits;
  int e = n - 1;
  std::string sign = e < 0 ? "-" : "+";
  std::string head = digits.substr(0, 1);
  if (k > 1) head += "." + digits.substr(1);
  return head + "e" + sign + std::to_string(std::abs(e));
}

inline void canonical_string(std::string& out, std::string_view text) {
  out += '"';
  for (char16_t unit : utf16(text)) {
    switch (unit) {
      case u'"': out += "\\\""; break;
      case u'\\': out += "\\\\"; break;
      case u'\b': out += "\\b"; break;
      case u'\t': out += "\\t"; break;
      case u'\n': out += "\\n"; break;
      case u'\f': out += "\\f"; break;
      case u'\r': out += "\\r"; break;
      default:
        if (unit < 0x20 || unit >= 0x7f) {
          out += fmt::format("\\u{:04x}", static_cast<unsigned>(unit));
        } else {
          out += static_cast<char>(unit);
        }
    }
  }
  out += '"';
}

inline void canonical_json_into(std::string& out, const Json& value) {
  switch (value.type()) {
    case Json::value_t::null: out += "null"; break;
    case Json::value_t::boolean: out += value.get<bool>() ? "true" : "false"; break;
    case Json::value_t::number_integer: {
      int64_t number = value.get<int64_t>();
      if (number > (1LL << 53) || number < -(1LL << 53)) out += ecma_number(static_cast<double>(number));
      else out += std::to_string(number);
      break;
    }
    case Json::value_t::number_unsigned: {
      uint64_t number = value.get<uint64_t>();
      if (number > (1ULL << 53)) out += ecma_number(static_cast<double>(number));
      else out += std::to_string(number);
      break;
    }
    case Json::value_t::number_float: out += ecma_number(value.get<double>()); break;
    case Json::value_t::string: canonical_string(out, value.get_ref<const std::string&>()); break;
    case Json::value_t::array: {
      out += '[';
      bool first = true;
      for (const auto& element : value) {
        if (!first) out += ',';
        first = false;
        canonical_json_into(out, element);
      }
      out += ']';
      break;
    }
    case Json::value_t::object: {
      std::vector<std::pair<std::u16string, std::string>> keys;
      for (const auto& [key, member] : value.items()) keys.emplace_back(utf16(key), key);
      std::sort(keys.begin(), keys.end());
      out += '{';
      bool first = true;
      for (const auto& [units, key] : keys) {
        if (!first) out += ',';
        first = false;
        canonical_string(out, key);
        out += ':';
        canonical_json_into(out, value.at(key));
      }
      out += '}';
      break;
    }
    default: throw Failure("error: Invalid canonical JSON: expected an object", 2);
  }
}

inline std::string canonical_json(const Json& value) {
  std::string out;
  canonical_json_into(out, value);
  return out;
}

inline std::string fingerprint(const Json& value) { return sha256_hex(canonical_json(value)); }

// A text member of an object, or the fallback for anything else (never throws on odd documents).
inline std::string text_member(const Json& object, const std::string& key, const std::string& fallback = "") {
  if (!object.is_object()) return fallback;
  auto found = object.find(key);
  return found != object.end() && found->is_string() ? found->get<std::string>() : fallback;
}

inline std::string dump(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// The whole program around a fake's dispatcher: logs the call, turns a Failure into its message on
// standard error and the scenario's finish, and any other exception into status 70.
template <class Dispatch, class Key>
int run_program(int argc, char** argv, const char* prefix, const std::string& log_variable,
                Dispatch dispatch, Key command_key) {
  std::vector<std::string> words(argv + 1, argv + argc);
  log_invocation(log_variable, words);
  try {
    return dispatch(words);
  } catch (const Failure& failure) {
    Scenario scenario(prefix, command_key(words));
    err(std::string(failure.what()) + "\n");
    scenario.finish("", failure.status);
  } catch (const std::exception& error) {
    err(fmt::format("error: {}\n", error.what()));
    return 70;
  }
  return 70;
}

}  // namespace fake
