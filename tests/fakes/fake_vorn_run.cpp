// fake-vorn-run: a small but real stand-in for the vorn.run runtime, for tests. It checks and runs
// small graphs, writes run folders, keeps remote runs, plugins and models in a state folder, and
// takes its scenario from FAKE_VORN_* variables (see README.md beside this file).
#include "fake_common.hpp"

#include <map>
#include <set>

namespace {

using namespace fake;

constexpr const char* kPrefix = "FAKE_VORN_";
constexpr const char* kGraphKind = "vorn.run/workflow-graph";

// ---------------------------------------------------------------------------------------------
// State folder: remote runs, installed plugins, pulled models.

fs::path state_dir() {
  fs::path dir = env_or("FAKE_VORN_STATE_DIR", "");
  if (dir.empty()) dir = fs::current_path() / ".fake-vorn";
  // Created only by the writers, so that probes run outside a workspace leave no folder behind.
  return dir;
}

// ---------------------------------------------------------------------------------------------
// Models and executors.

struct ModelInfo {
  const char* id;
  const char* title;
  uint64_t size_bytes;
  bool license_required;
  bool supported;
  bool installed_by_default;
};

constexpr uint64_t kMiB = 1024ULL * 1024ULL;

const std::vector<ModelInfo>& known_models() {
  static const std::vector<ModelInfo> models = {
      {"image-krea2-turbo", "Krea 2 Turbo (image)", 32 * kMiB, false, true, true},
      {"audio-tone-basic", "Basic tone synthesiser", 8 * kMiB, false, true, true},
      {"video-lite-v1", "Video Lite v1", 48 * kMiB, false, true, false},
      {"image-xl-licensed", "Image XL (licensed)", 96 * kMiB, true, true, false},
      {"mlx-only-model", "MLX-only model", 16 * kMiB, false, false, false},
      {"broken-model", "Broken download", 24 * kMiB, false, true, false},
  };
  return models;
}

const ModelInfo* find_model(const std::string& id) {
  for (const auto& model : known_models()) {
    if (id == model.id) return &model;
  }
  return nullptr;
}

fs::path model_install_dir(const std::string& id) { return state_dir() / "models" / id; }

bool model_pulled(const std::string& id) {
  std::error_code ec;
  return fs::is_regular_file(model_install_dir(id) / "model.json", ec);
}

std::vector<std::string> local_models() {
  std::vector<std::string> ids;
  if (auto listed = env("FAKE_VORN_MODELS_INSTALLED")) {
    ids = split(*listed, ',');
  } else {
    for (const auto& model : known_models()) {
      if (model.installed_by_default) ids.push_back(model.id);
    }
  }
  for (const auto& model : known_models()) {
    if (model_pulled(model.id) && std::find(ids.begin(), ids.end(), model.id) == ids.end()) ids.push_back(model.id);
  }
  return ids;
}

std::vector<std::string> remote_executors() {
  auto listed = env("FAKE_VORN_EXECUTORS");
  if (!listed) return {"ssh:gpu-box", "relay:studio"};
  return split(*listed, ',');
}

bool executor_known(const std::string& reference) {
  if (reference == "local") return true;
  auto remotes = remote_executors();
  return std::find(remotes.begin(), remotes.end(), reference) != remotes.end();
}

std::vector<std::string> executor_models(const std::string& reference) {
  if (reference == "local") return local_models();
  if (reference == "ssh:gpu-box") return {"image-krea2-turbo", "video-lite-v1"};
  if (reference == "relay:studio") return {"audio-tone-basic"};
  return {};
}

Json executor_entry(const std::string& reference) {
  auto colon = reference.find(':');
  std::string kind = colon == std::string::npos ? reference : reference.substr(0, colon);
  std::string name = colon == std::string::npos ? reference : reference.substr(colon + 1);
  Json entry = {{"kind", kind}, {"name", name}, {"reference", reference}, {"status", "ready"}};
  auto models = executor_models(reference);
  if (kind == "relay") {
    Json objects = Json::array();
    for (const auto& id : models) objects.push_back({{"id", id}});
    entry["installed_models"] = objects;
  } else {
    entry["installed_model_ids"] = models;
  }
  if (kind == "ssh") entry["host"] = name;
  if (kind == "relay") entry["relay"] = fmt::format("relay.vorn.run/{}", name);
  return entry;
}

// ---------------------------------------------------------------------------------------------
// Plugins.

struct PluginInfo {
  const char* id;
  const char* name;
  const char* version;
  bool verified;
  bool installed_by_default;
  const char* description;
};

const std::vector<PluginInfo>& known_plugins() {
  static const std::vector<PluginInfo> plugins = {
      {"vorn.comfy-bridge", "Comfy bridge", "0.4.1", true, true, "Runs Comfy-style image nodes."},
      {"acme.denoise", "Acme denoise", "1.2.0", true, false, "Removes noise from images."},
      {"community.glitch", "Glitch effects", "0.0.3", false, false, "Community glitch effects."},
  };
  return plugins;
}

fs::path plugin_state_file() { return state_dir() / "plugins.json"; }

std::set<std::string> installed_plugins() {
  std::set<std::string> ids;
  for (const auto& plugin : known_plugins()) {
    if (plugin.installed_by_default) ids.insert(plugin.id);
  }
  if (auto state = try_read_json(plugin_state_file()); state && state->is_object()) {
    for (const auto& id : state->value("installed", Json::array())) {
      if (id.is_string()) ids.insert(id.get<std::string>());
    }
  }
  return ids;
}

// ---------------------------------------------------------------------------------------------
// Node catalog.

Json field(const std::string& name, const std::string& type, Json extra = Json::object()) {
  Json entry = {{"name", name}, {"type", type}};
  for (auto& [key, value] : extra.items()) entry[key] = value;
  return entry;
}

Json image_denoise_entry(const std::string& provider, const std::string& version) {
  return {
      {"kind", "image.denoise"},
      {"title", "Denoise image"},
      {"description", "Removes noise from an image."},
      {"category", "image"},
      {"provider", {{"id", provider}, {"version", version}}},
      {"inputs",
       {field("image", "asset", {{"required", true}, {"content_types", {"image/png"}}}),
        field("strength", "number", {{"default", 0.5}, {"minimum", 0}, {"maximum", 1}, {"step", 0.05}})}},
      {"outputs", {field("image", "asset", {{"content_types", {"image/png"}}})}},
      {"requirements", {{"network_access", provider == "vorn.comfy-bridge"}}},
      {"traits", {{"cacheable", true}, {"side_effects", "none"}}},
  };
}

Json builtin_nodes() {
  Json cacheable = {{"cacheable", true}, {"deterministic", true}};
  Json nodes = Json::array();
  nodes.push_back({{"kind", "text.value"},
                   {"title", "Text"},
                   {"description", "A fixed piece of text."},
                   {"category", "text"},
                   {"inputs", {field("value", "string", {{"required", true}, {"multiline", true}, {"description", "The text."}})}},
                   {"outputs", {field("text", "string")}},
                   {"traits", cacheable}});
  nodes.push_back({{"kind", "text.join"},
                   {"title", "Join text"},
                   {"description", "Joins texts with a separator."},
                   {"category", "text"},
                   {"inputs",
                    {field("parts", "json",
                           {{"required", true},
                            {"description", "Texts to join, in order."},
                            {"value_schema", {{"type", "array"}, {"items", {{"type", "string"}}}}}}),
                     field("separator", "string", {{"default", " "}, {"optional", true}})}},
                   {"outputs", {field("text", "string")}},
                   {"traits", cacheable}});
  nodes.push_back({{"kind", "text.template"},
                   {"title", "Text template"},
                   {"description", "Fills {name} placeholders from values."},
                   {"category", "text"},
                   {"inputs",
                    {field("template", "string", {{"required", true}, {"multiline", true}}),
                     field("values", "json",
                           {{"default", Json::object()},
                            {"optional", true},
                            {"value_schema", {{"type", "object"}, {"additional_properties", {{"type", "string"}}}}}})}},
                   {"outputs", {field("text", "string")}},
                   {"traits", cacheable}});
  nodes.push_back({{"kind", "integer.value"},
                   {"title", "Integer"},
                   {"category", "values"},
                   {"inputs", {field("value", "integer", {{"required", true}, {"default", 0}})}},
                   {"outputs", {field("value", "integer")}},
                   {"traits", cacheable}});
  nodes.push_back({{"kind", "number.value"},
                   {"title", "Number"},
                   {"category", "values"},
                   {"inputs", {field("value", "number", {{"required", true}, {"default", 0}, {"step", 0.1}})}},
                   {"outputs", {field("value", "number")}},
                   {"traits", cacheable}});
  nodes.push_back({{"kind", "seed.value"},
                   {"title", "Seed"},
                   {"category", "values"},
                   {"inputs", {field("seed", "integer", {{"required", true}, {"default", 0}, {"minimum", 0}, {"maximum", 2147483647}})}},
                   {"outputs", {field("seed", "integer")}},
                   {"traits", cacheable}});
  nodes.push_back({{"kind", "choice.value"},
                   {"title", "Choice"},
                   {"category", "values"},
                   {"inputs",
                    {field("options", "json", {{"default", Json::array()}, {"value_schema", {{"type", "array"}, {"items", {{"type", "string"}}}}}}),
                     field("selected", "string", {{"required", true}})}},
                   {"outputs", {field("value", "string")}},
                   {"traits", cacheable}});
  nodes.push_back({{"kind", "image.generate"},
                   {"title", "Generate image"},
                   {"description", "Generates an image from a prompt."},
                   {"category", "image"},
                   {"inputs",
                    {field("prompt", "string", {{"required", true}, {"multiline", true}, {"description", "What to draw."}}),
                     field("model", "string", {{"default", "image-krea2-turbo"}, {"description", "Managed model id."}}),
                     field("seed", "integer", {{"default", 0}, {"minimum", 0}, {"maximum", 2147483647}}),
                     field("width", "integer", {{"default", 64}, {"minimum", 8}, {"maximum", 512}, {"step", 8}}),
                     field("height", "integer", {{"default", 64}, {"minimum", 8}, {"maximum", 512}, {"step", 8}})}},
                   {"outputs", {field("image", "asset", {{"content_types", {"image/png"}}})}},
                   {"traits", {{"cacheable", true}, {"deterministic", true}, {"supports_progress", true}, {"supports_previews", true}}},
                   {"requirements", {{"accelerator_backends", {"metal", "cpu"}}, {"network_access", false}, {"model_ids", {"image-krea2-turbo"}}}},
                   {"presentation", {{"style", "material"}, {"primary_argument", "prompt"}}}});
  nodes.push_back({{"kind", "image.upscale"},
                   {"title", "Upscale image"},
                   {"category", "image"},
                   {"inputs",
                    {field("image", "asset", {{"required", true}, {"content_types", {"image/png"}}}),
                     field("factor", "integer", {{"default", 2}, {"minimum", 1}, {"maximum", 4}, {"step", 1}})}},
                   {"outputs", {field("image", "asset", {{"content_types", {"image/png"}}})}},
                   {"traits", {{"cacheable", true}, {"supports_progress", true}}}});
  nodes.push_back({{"kind", "audio.tone"},
                   {"title", "Tone"},
                   {"description", "A sine tone as a WAV file."},
                   {"category", "audio"},
                   {"inputs",
                    {field("frequency", "number", {{"default", 440}, {"minimum", 20}, {"maximum", 20000}}),
                     field("duration_seconds", "number", {{"default", 0.5}, {"minimum", 0.1}, {"maximum", 5}, {"step", 0.1}})}},
                   {"outputs", {field("audio", "asset", {{"content_types", {"audio/wav"}}})}},
                   {"traits", cacheable}});
  nodes.push_back({{"kind", "video.compose"},
                   {"title", "Compose video"},
                   {"description", "Puts frames (and an optional sound track) into a video."},
                   {"category", "video"},
                   {"inputs",
                    {field("frames", "asset_array", {{"required", true}}),
                     field("fps", "integer", {{"default", 12}, {"minimum", 1}, {"maximum", 60}}),
                     field("audio", "asset", {{"optional", true}, {"content_types", {"audio/wav"}}})}},
                   {"outputs", {field("video", "asset", {{"content_types", {"video/mp4"}}})}},
                   {"traits", {{"cacheable", true}, {"supports_progress", true}}}});
  return nodes;
}

// Extra entries for the variant "fields": one argument of every kind of editor the inspector has
// that the built-in nodes lack (switches, choices, presets, secrets, a ten-value range).
Json field_editor_nodes() {
  Json nodes = Json::array();
  nodes.push_back({{"kind", "image.resize"},
                   {"title", "Resize image"},
                   {"description", "Scales an image to a new size."},
                   {"category", "image"},
                   {"inputs",
                    {field("image", "asset", {{"required", true}, {"content_types", {"image/png"}}}),
                     field("width", "number", {{"default", 512}}),
                     field("keep_aspect", "boolean", {{"default", true}}),
                     field("fit", "enum", {{"values", {"contain", "cover", "stretch"}}, {"default", "contain"}}),
                     field("resample", "enum", {{"optional", true}}),
                     field("quality", "integer", {{"default", 8}, {"minimum", 1}, {"maximum", 10}})}},
                   {"outputs", {field("image", "asset", {{"content_types", {"image/png"}}})}}});
  nodes.push_back({{"kind", "text.caption"},
                   {"title", "Caption"},
                   {"description", "Describes a text with a hosted service."},
                   {"category", "text"},
                   {"inputs",
                    {field("source", "string", {{"required", true}}),
                     field("api_key", "string", {{"required", true}, {"secret", true}}),
                     field("negative_prompt", "string", {{"default", ""}}),
                     field("strength", "integer", {{"default", 50}, {"minimum", 0}, {"maximum", 100}})}},
                   {"outputs", {field("caption", "string")}},
                   {"requirements", {{"network_access", true}}}});
  return nodes;
}

Json catalog_nodes() {
  Json nodes = builtin_nodes();
  auto installed = installed_plugins();
  for (const auto& plugin : known_plugins()) {
    if (installed.count(plugin.id) && (std::string(plugin.id) == "vorn.comfy-bridge" || std::string(plugin.id) == "acme.denoise")) {
      nodes.push_back(image_denoise_entry(plugin.id, plugin.version));
    }
  }
  return nodes;
}

// The catalog entry for a node: its kind, and its provider when it names one.
const Json* catalog_entry(const Json& nodes, const std::string& kind, const std::string& provider) {
  for (const auto& entry : nodes) {
    if (text_member(entry, "kind") != kind) continue;
    std::string entry_provider = entry.contains("provider") ? text_member(entry["provider"], "id") : "vorn.run";
    if (provider.empty() || provider == "vorn.run" || provider == entry_provider) return &entry;
  }
  return nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Small real media files.

namespace {

uint32_t crc32(std::string_view data) {
  static const auto table = [] {
    std::array<uint32_t, 256> entries{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xedb88320U ^ (c >> 1) : c >> 1;
      entries[i] = c;
    }
    return entries;
  }();
  uint32_t c = 0xffffffffU;
  for (unsigned char byte : data) c = table[(c ^ byte) & 0xff] ^ (c >> 8);
  return c ^ 0xffffffffU;
}

void put_u32be(std::string& out, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((value >> shift) & 0xff);
}

void put_u32le(std::string& out, uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>((value >> shift) & 0xff);
}

void put_u16le(std::string& out, uint16_t value) {
  out += static_cast<char>(value & 0xff);
  out += static_cast<char>(value >> 8);
}

void png_chunk(std::string& out, const char* type, const std::string& data) {
  put_u32be(out, static_cast<uint32_t>(data.size()));
  std::string body = std::string(type, 4) + data;
  out += body;
  put_u32be(out, crc32(body));
}

// An RGB PNG with a gradient in the colour derived from `tint`; the pixels go into stored
// (uncompressed) deflate blocks, which every decoder reads.
std::string png_image(uint32_t width, uint32_t height, const std::string& tint) {
  std::string digest = sha256_hex(tint);
  auto channel = [&](int index) { return static_cast<int>(std::stoul(digest.substr(index * 2, 2), nullptr, 16)); };
  int r = channel(0), g = channel(1), b = channel(2);
  std::string raw;
  raw.reserve((width * 3 + 1) * height);
  for (uint32_t y = 0; y < height; ++y) {
    raw += '\0';
    for (uint32_t x = 0; x < width; ++x) {
      raw += static_cast<char>((r + x * 255 / std::max(1U, width)) / 2);
      raw += static_cast<char>((g + y * 255 / std::max(1U, height)) / 2);
      raw += static_cast<char>(b);
    }
  }
  std::string deflate = "\x78\x01";
  size_t offset = 0;
  do {
    size_t length = std::min<size_t>(65535, raw.size() - offset);
    bool last = offset + length == raw.size();
    deflate += static_cast<char>(last ? 1 : 0);
    put_u16le(deflate, static_cast<uint16_t>(length));
    put_u16le(deflate, static_cast<uint16_t>(~length));
    deflate.append(raw, offset, length);
    offset += length;
  } while (offset < raw.size());
  uint32_t a = 1, s = 0;
  for (unsigned char byte : raw) {
    a = (a + byte) % 65521;
    s = (s + a) % 65521;
  }
  put_u32be(deflate, (s << 16) | a);

  std::string out = "\x89PNG\r\n\x1a\n";
  std::string header;
  put_u32be(header, width);
  put_u32be(header, height);
  header += std::string("\x08\x02\x00\x00\x00", 5);
  png_chunk(out, "IHDR", header);
  png_chunk(out, "IDAT", deflate);
  png_chunk(out, "IEND", "");
  return out;
}

std::optional<std::pair<uint32_t, uint32_t>> png_size(const std::string& bytes) {
  if (bytes.size() < 24 || bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0 || bytes.compare(12, 4, "IHDR") != 0) {
    return std::nullopt;
  }
  auto read = [&](size_t at) {
    return (uint32_t(uint8_t(bytes[at])) << 24) | (uint32_t(uint8_t(bytes[at + 1])) << 16) |
           (uint32_t(uint8_t(bytes[at + 2])) << 8) | uint32_t(uint8_t(bytes[at + 3]));
  };
  return std::make_pair(read(16), read(20));
}

std::string wav_tone(double frequency, double seconds) {
  constexpr uint32_t rate = 8000;
  uint32_t samples = static_cast<uint32_t>(seconds * rate);
  std::string data;
  data.reserve(samples * 2);
  for (uint32_t i = 0; i < samples; ++i) {
    double value = std::sin(2 * M_PI * frequency * i / rate) * 12000;
    put_u16le(data, static_cast<uint16_t>(static_cast<int16_t>(value)));
  }
  std::string out = "RIFF";
  put_u32le(out, static_cast<uint32_t>(36 + data.size()));
  out += "WAVEfmt ";
  put_u32le(out, 16);
  put_u16le(out, 1);
  put_u16le(out, 1);
  put_u32le(out, rate);
  put_u32le(out, rate * 2);
  put_u16le(out, 2);
  put_u16le(out, 16);
  out += "data";
  put_u32le(out, static_cast<uint32_t>(data.size()));
  return out + data;
}

void mp4_box(std::string& out, const char* type, const std::string& body) {
  put_u32be(out, static_cast<uint32_t>(8 + body.size()));
  out += std::string(type, 4);
  out += body;
}

// An ISO-media-like file: "ftyp", a "free" box describing the stream, "mdat" with the frames.
std::string mp4_video(const std::vector<std::string>& frames, const std::string& audio, int fps) {
  std::string out;
  std::string brand = "isom";
  put_u32be(brand, 0x200);
  brand += "isomiso2mp41";
  mp4_box(out, "ftyp", brand);
  Json description = {{"fps", fps}, {"frames", frames.size()}, {"audio_bytes", audio.size()}};
  mp4_box(out, "free", description.dump());
  std::string media;
  for (const auto& frame : frames) media += frame;
  media += audio;
  mp4_box(out, "mdat", media);
  return out;
}

// ---------------------------------------------------------------------------------------------
// Graph checks.

struct Reference {
  bool input = false;
  std::string name;    // input name, or node id
  std::string output;  // node output
};

std::optional<Reference> parse_reference(const std::string& text) {
  if (text.rfind("inputs.", 0) == 0 && text.size() > 7) return Reference{true, text.substr(7), ""};
  if (text.rfind("nodes.", 0) == 0) {
    auto marker = text.find(".outputs.", 6);
    if (marker == std::string::npos || marker == 6) return std::nullopt;
    std::string output = text.substr(marker + 9);
    if (output.empty()) return std::nullopt;
    return Reference{false, text.substr(6, marker - 6), output};
  }
  return std::nullopt;
}

bool is_reference(const Json& value) {
  return value.is_object() && value.size() == 1 && value.contains("$ref") && value["$ref"].is_string();
}

bool is_secret(const Json& value) {
  return value.is_object() && value.size() == 1 && value.contains("$secret") && value["$secret"].is_string();
}

void collect_references(const Json& value, std::vector<std::string>& out) {
  if (is_reference(value)) {
    out.push_back(value["$ref"].get<std::string>());
  } else if (value.is_object() && !is_secret(value)) {
    for (const auto& [key, member] : value.items()) collect_references(member, out);
  } else if (value.is_array()) {
    for (const auto& element : value) collect_references(element, out);
  }
}

Json diagnostic(const std::string& severity, const std::string& code, const std::string& title, const std::string& message,
                const std::string& node_id = "") {
  Json entry = {{"severity", severity}, {"code", code}, {"title", title}, {"message", message}};
  if (!node_id.empty()) entry["node_id"] = node_id;
  return entry;
}

bool type_matches(const std::string& type, const Json& value) {
  if (type == "string" || type == "enum" || type == "asset" || type == "asset_directory") return value.is_string();
  if (type == "integer") return value.is_number_integer() || (value.is_number_float() && std::floor(value.get<double>()) == value.get<double>());
  if (type == "number") return value.is_number();
  if (type == "boolean") return value.is_boolean();
  if (type == "asset_array" || type == "asset_collection") return value.is_array();
  return true;
}

const std::set<std::string>& field_types() {
  static const std::set<std::string> types = {"string", "integer", "number", "boolean", "enum", "json",
                                              "asset", "asset_directory", "asset_array", "asset_collection"};
  return types;
}

struct CheckedGraph {
  Json diagnostics = Json::array();
  std::vector<size_t> order;  // node indices in execution order
  Json catalog;
  bool ok() const {
    for (const auto& entry : diagnostics) {
      std::string severity = text_member(entry, "severity");
      if (severity == "error" || severity == "blocker") return false;
    }
    return true;
  }
};

CheckedGraph check_graph(const Json& graph, const Json& inputs) {
  CheckedGraph checked;
  checked.catalog = catalog_nodes();
  auto& out = checked.diagnostics;
  if (!graph.is_object()) {
    out.push_back(diagnostic("error", "graph.invalid", "Invalid graph", "The graph must be a JSON object."));
    return checked;
  }
  if (graph.value("schema_version", Json()) != Json(1)) {
    out.push_back(diagnostic("error", "graph.schema_version", "Unsupported graph", "schema_version must be 1."));
  }
  if (text_member(graph, "kind") != kGraphKind) {
    out.push_back(diagnostic("error", "graph.kind", "Unsupported graph", fmt::format("kind must be {}.", kGraphKind)));
  }
  Json definitions = graph.value("inputs", Json::object());
  if (!definitions.is_object()) {
    out.push_back(diagnostic("error", "graph.inputs", "Invalid graph inputs", "inputs must be an object."));
    definitions = Json::object();
  }
  if (!inputs.is_object()) {
    out.push_back(diagnostic("error", "inputs.invalid", "Invalid input values", "The input values must be a JSON object."));
  }
  for (const auto& [name, definition] : definitions.items()) {
    std::string type = definition.is_object() ? text_member(definition, "type") : "";
    if (!field_types().count(type)) {
      out.push_back(diagnostic("error", "input.type", "Invalid graph input", fmt::format("Input {} has no supported type.", name)));
      continue;
    }
    bool has_value = inputs.is_object() && inputs.contains(name) && !inputs[name].is_null();
    const Json* value = has_value ? &inputs[name] : (definition.contains("default") ? &definition["default"] : nullptr);
    if (value == nullptr) {
      if (definition.value("required", false)) {
        out.push_back(diagnostic("error", "input.required", "Missing input", fmt::format("Input {} is required.", name)));
      }
      continue;
    }
    if (!type_matches(type, *value)) {
      out.push_back(diagnostic("error", "input.type_mismatch", "Wrong input type", fmt::format("Input {} must be of type {}.", name, type)));
    } else if (type == "enum" && definition.contains("values") && definition["values"].is_array()) {
      const auto& values = definition["values"];
      if (std::find(values.begin(), values.end(), *value) == values.end()) {
        out.push_back(diagnostic("error", "input.enum", "Unknown choice", fmt::format("Input {} must be one of its values.", name)));
      }
    }
  }
  if (inputs.is_object()) {
    for (const auto& [name, value] : inputs.items()) {
      if (!definitions.contains(name)) {
        out.push_back(diagnostic("warning", "input.unknown", "Unknown input", fmt::format("The graph declares no input {}.", name)));
      }
    }
  }

  const Json nodes = graph.value("nodes", Json());
  if (!nodes.is_array()) {
    out.push_back(diagnostic("error", "graph.nodes", "Invalid graph", "nodes must be an array."));
    return checked;
  }
  std::map<std::string, size_t> index_of;
  std::vector<const Json*> entries(nodes.size(), nullptr);
  for (size_t i = 0; i < nodes.size(); ++i) {
    const Json& node = nodes[i];
    std::string id = node.is_object() ? text_member(node, "id") : "";
    if (id.empty()) {
      out.push_back(diagnostic("error", "node.id", "Invalid node", fmt::format("Node {} has no id.", i + 1)));
      continue;
    }
    if (index_of.count(id)) {
      out.push_back(diagnostic("error", "node.duplicate", "Duplicate node", fmt::format("Node id {} is used twice.", id), id));
      continue;
    }
    index_of[id] = i;
    std::string kind = text_member(node, "kind");
    std::string provider = node.contains("provider") && node["provider"].is_string() ? node["provider"].get<std::string>() : "";
    entries[i] = catalog_entry(checked.catalog, kind, provider);
    if (entries[i] == nullptr) {
      out.push_back(diagnostic("error", "node.kind", "Unknown node kind",
                               provider.empty() ? fmt::format("Node {} has the unknown kind {}.", id, kind)
                                                : fmt::format("Node {} has the unknown kind {} of provider {}.", id, kind, provider),
                               id));
    }
    if (!node.contains("arguments") || !node["arguments"].is_object()) {
      out.push_back(diagnostic("error", "node.arguments", "Invalid node", fmt::format("Node {} has no arguments object.", id), id));
    }
  }

  auto output_exists = [&](const std::string& id, const std::string& output) {
    auto found = index_of.find(id);
    if (found == index_of.end() || entries[found->second] == nullptr) return false;
    for (const auto& field_entry : (*entries[found->second])["outputs"]) {
      if (text_member(field_entry, "name") == output) return true;
    }
    return false;
  };

  std::vector<std::set<size_t>> needs(nodes.size());
  for (const auto& [id, i] : index_of) {
    const Json& node = nodes[i];
    Json arguments = node.value("arguments", Json::object());
    if (!arguments.is_object()) arguments = Json::object();
    std::vector<std::string> references;
    collect_references(arguments, references);
    for (const auto& text : references) {
      auto reference = parse_reference(text);
      if (!reference) {
        out.push_back(diagnostic("error", "reference.invalid", "Invalid reference", fmt::format("Node {} has the invalid reference {}.", id, text), id));
      } else if (reference->input) {
        if (!definitions.contains(reference->name)) {
          out.push_back(diagnostic("error", "reference.input", "Unknown input", fmt::format("Node {} refers to the unknown input {}.", id, reference->name), id));
        }
      } else if (!index_of.count(reference->name)) {
        out.push_back(diagnostic("error", "reference.node", "Unknown node", fmt::format("Node {} refers to the unknown node {}.", id, reference->name), id));
      } else if (!output_exists(reference->name, reference->output)) {
        out.push_back(diagnostic("error", "reference.output", "Unknown output",
                                 fmt::format("Node {} refers to the unknown output {} of node {}.", id, reference->output, reference->name), id));
      } else if (reference->name == id) {
        out.push_back(diagnostic("error", "reference.self", "Self reference", fmt::format("Node {} refers to its own output.", id), id));
      } else {
        needs[i].insert(index_of[reference->name]);
      }
    }
    if (node.contains("depends_on")) {
      if (!node["depends_on"].is_array()) {
        out.push_back(diagnostic("error", "node.depends_on", "Invalid dependencies", fmt::format("depends_on of node {} must be an array.", id), id));
      } else {
        for (const auto& dependency : node["depends_on"]) {
          std::string other = dependency.is_string() ? dependency.get<std::string>() : "";
          if (!index_of.count(other) || other == id) {
            out.push_back(diagnostic("error", "node.depends_on", "Unknown dependency", fmt::format("Node {} depends on the unknown node {}.", id, other), id));
          } else {
            needs[i].insert(index_of[other]);
          }
        }
      }
    }
    if (entries[i] != nullptr) {
      for (const auto& input : (*entries[i])["inputs"]) {
        std::string name = text_member(input, "name");
        bool given = arguments.contains(name) && !arguments[name].is_null();
        if (!given && input.value("required", false) && !input.contains("default")) {
          out.push_back(diagnostic("error", "argument.required", "Missing argument", fmt::format("Node {} needs the argument {}.", id, name), id));
        } else if (given && !is_reference(arguments[name]) && !is_secret(arguments[name])) {
          std::vector<std::string> nested;
          collect_references(arguments[name], nested);
          if (nested.empty() && !type_matches(text_member(input, "type", "json"), arguments[name])) {
            out.push_back(diagnostic("error", "argument.type", "Wrong argument type",
                                     fmt::format("Argument {} of node {} must be of type {}.", name, id, text_member(input, "type", "json")), id));
          }
        }
      }
      for (const auto& [name, value] : arguments.items()) {
        bool declared = false;
        for (const auto& input : (*entries[i])["inputs"]) declared = declared || text_member(input, "name") == name;
        if (!declared) {
          out.push_back(diagnostic("warning", "argument.unknown", "Unknown argument", fmt::format("Node {} has the unknown argument {}.", id, name), id));
        }
      }
    }
  }

  Json outputs = graph.value("outputs", Json::object());
  if (!outputs.is_object()) {
    out.push_back(diagnostic("error", "graph.outputs", "Invalid graph outputs", "outputs must be an object."));
  } else {
    for (const auto& [name, value] : outputs.items()) {
      auto reference = is_reference(value) ? parse_reference(value["$ref"].get<std::string>()) : std::nullopt;
      if (!reference || reference->input || !output_exists(reference->name, reference->output)) {
        out.push_back(diagnostic("error", "output.reference", "Invalid graph output", fmt::format("Output {} does not refer to a node output.", name)));
      }
    }
  }

  // Kahn's order, ties broken by document order.
  std::vector<bool> done(nodes.size(), false);
  std::vector<size_t> pending;
  for (const auto& [id, i] : index_of) pending.push_back(i);
  std::sort(pending.begin(), pending.end());
  bool progressed = true;
  while (progressed && checked.order.size() < pending.size()) {
    progressed = false;
    for (size_t i : pending) {
      if (done[i]) continue;
      bool ready = std::all_of(needs[i].begin(), needs[i].end(), [&](size_t other) { return done[other]; });
      if (ready) {
        done[i] = true;
        checked.order.push_back(i);
        progressed = true;
        break;
      }
    }
  }
  if (checked.order.size() < pending.size()) {
    std::vector<std::string> ids;
    for (size_t i : pending) {
      if (!done[i]) ids.push_back(nodes[i]["id"].get<std::string>());
    }
    out.push_back(diagnostic("error", "graph.cycle", "Cycle", fmt::format("The graph has a cycle through {}.", fmt::join(ids, ", "))));
  }
  return checked;
}

void add_requested_diagnostics(Json& diagnostics) {
  if (auto listed = env("FAKE_VORN_DIAGNOSTICS")) {
    for (const auto& severity : split(*listed, ',')) {
      diagnostics.push_back(diagnostic(severity, "fake." + severity, "Fake " + severity, fmt::format("A {} diagnostic asked for by the test.", severity)));
    }
  }
}

bool diagnostics_block(const Json& diagnostics) {
  for (const auto& entry : diagnostics) {
    std::string severity = text_member(entry, "severity");
    if (severity == "error" || severity == "blocker") return true;
  }
  return false;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Running a graph into a run folder.

namespace {

struct NodeError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct Cancelled {};

struct NodeOutput {
  std::string name;
  Json value;
  Json artifact;  // null for plain values
};

struct RunSettings {
  fs::path run_dir;
  Json graph;
  Json inputs;
  std::string executor = "local";
  bool resume = false;
  bool remote = false;  // the "remote side": no delays, no streamed log
};

std::string content_type_for(const std::string& kind) {
  if (kind == "image") return "image/png";
  if (kind == "audio") return "audio/wav";
  if (kind == "video") return "video/mp4";
  return "application/octet-stream";
}

std::string extension_for(const std::string& content_type) {
  if (content_type == "image/png") return ".png";
  if (content_type == "audio/wav") return ".wav";
  if (content_type == "video/mp4") return ".mp4";
  if (content_type == "application/json") return ".json";
  return ".bin";
}

Json describe_file(const fs::path& run_dir, const fs::path& file, const std::string& name, const std::string& kind,
                   const std::string& content_type) {
  std::string bytes = read_file(file);
  return {{"name", name},
          {"path", fs::relative(file, run_dir).generic_string()},
          {"kind", kind},
          {"content_type", content_type},
          {"size_bytes", bytes.size()},
          {"sha256", sha256_hex(bytes)}};
}

std::string as_text(const Json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_null()) return "";
  return dump(value);
}

class RunEngine {
 public:
  explicit RunEngine(RunSettings settings) : s_(std::move(settings)) {}

  Json reply;
  std::string log;  // the process's standard-error text (already written when not remote)

  int execute() {
    std::error_code ec;
    fs::create_directories(s_.run_dir, ec);
    if (ec) throw Failure(fmt::format("error: cannot create {}: {}", s_.run_dir.string(), ec.message()), 2);
    nodes_ = s_.graph.is_object() ? s_.graph.value("nodes", Json::array()) : Json::array();
    if (!nodes_.is_array()) nodes_ = Json::array();
    delay_ms_ = s_.remote ? 0 : env_number("FAKE_VORN_RUN_DELAY_MS", 0);
    steps_ = std::max<long long>(1, env_number("FAKE_VORN_PROGRESS_STEPS", 3));
    prepare_manifest();

    CheckedGraph checked = check_graph(s_.graph, s_.inputs);
    catalog_ = checked.catalog;
    write_json_atomic(s_.run_dir / "actions.json", model_actions());
    emit({{"type", "run_started"}, {"state", "running"}, {"message", s_.resume ? "Run resumed" : "Run started"}});
    if (!checked.ok()) {
      std::string message;
      for (const auto& entry : checked.diagnostics) {
        if (text_member(entry, "severity") == "error") {
          message = text_member(entry, "message");
          break;
        }
      }
      return fail_run("graph check failed: " + message, checked.diagnostics);
    }
    manifest_["state"] = "running";
    save_manifest();
    try {
      for (size_t index : checked.order) run_node(index);
    } catch (const Cancelled&) {
      return cancel_run();
    } catch (const NodeError& error) {
      return fail_run(error.what(), Json::array());
    }
    finish_outputs();
    manifest_["state"] = "finished";
    manifest_["completed_at"] = now_rfc3339();
    manifest_.erase("error");
    save_manifest();
    emit({{"type", "run_finished"}, {"state", "finished"}, {"message", "Run finished"}});
    say(fmt::format("run {} finished\n", run_id()));
    reply = base_reply("finished");
    return 0;
  }

 private:
  std::string run_id() const { return s_.run_dir.filename().string(); }

  void say(const std::string& line) {
    log += line;
    if (!s_.remote) err(line);
  }

  Json base_reply(const std::string& state) {
    Json outputs = Json::object();
    for (const auto& entry : manifest_.value("outputs", Json::array())) {
      outputs[entry["name"].get<std::string>()] = entry.contains("value") ? entry["value"] : entry.value("path", Json());
    }
    Json result = {{"run_id", run_id()},
                   {"state", state},
                   {"run_dir", s_.run_dir.string()},
                   {"executor", s_.executor},
                   {"manifest", (s_.run_dir / "run.json").string()},
                   {"outputs", outputs}};
    if (auto reference = env("FAKE_VORN_RUN_REFERENCE"); reference && !reference->empty() && !s_.remote) {
      result["remote"] = Json::object({{"reference", *reference}});
    }
    return result;
  }

  void prepare_manifest() {
    fs::path manifest_path = s_.run_dir / "run.json";
    fs::path events_path = s_.run_dir / "events.jsonl";
    std::optional<Json> prior = s_.resume ? try_read_json(manifest_path) : std::nullopt;
    if (s_.resume) {
      std::ifstream events(events_path);
      std::string line;
      while (std::getline(events, line)) {
        try {
          Json event = Json::parse(line);
          if (event.is_object() && event.contains("sequence") && event["sequence"].is_number_integer()) {
            sequence_ = std::max<long long>(sequence_, event["sequence"].get<long long>());
          }
        } catch (...) {
        }
      }
    } else {
      std::error_code ec;
      fs::remove(events_path, ec);
      fs::remove(s_.run_dir / "cancel.request", ec);
    }
    if (prior && prior->is_object() && prior->contains("nodes") && (*prior)["nodes"].is_array()) {
      for (const auto& node : (*prior)["nodes"]) {
        if (node.is_object() && node.contains("id") && node["id"].is_string()) prior_nodes_[node["id"].get<std::string>()] = node;
      }
    }
    std::string created = prior && prior->is_object() && prior->contains("created_at") ? (*prior)["created_at"].get<std::string>() : now_rfc3339();
    manifest_ = {{"contract", "vorn.run/graph-run.v1"},
                 {"schema_version", 1},
                 {"run_id", run_id()},
                 {"graph_name", text_member(s_.graph, "name", "workflow")},
                 {"executor", s_.executor},
                 {"state", "planned"},
                 {"created_at", created},
                 {"started_at", now_rfc3339()},
                 {"resumed", s_.resume},
                 {"source_graph_fingerprint", fingerprint(s_.graph)},
                 {"source_input_fingerprint", fingerprint(s_.inputs)},
                 {"nodes", Json::array()},
                 {"outputs", Json::array()}};
    for (const auto& node : nodes_) {
      std::string id = node.is_object() ? text_member(node, "id") : "";
      Json execution = node.is_object() ? node.value("execution", Json::object()) : Json::object();
      int max_attempts = execution.is_object() && execution.contains("max_attempts") && execution["max_attempts"].is_number()
                             ? execution["max_attempts"].get<int>()
                             : 1;
      manifest_["nodes"].push_back({{"id", id},
                                    {"kind", node.is_object() ? text_member(node, "kind") : ""},
                                    {"state", "planned"},
                                    {"attempt", 0},
                                    {"max_attempts", max_attempts},
                                    {"outputs", Json::array()},
                                    {"artifacts", Json::array()}});
    }
    save_manifest();
  }

  Json model_actions() {
    Json actions = Json::array();
    auto installed = executor_models(s_.executor);
    std::set<std::string> seen;
    for (const auto& node : nodes_) {
      if (!node.is_object() || !node.contains("arguments") || !node["arguments"].is_object()) continue;
      const Json& arguments = node["arguments"];
      if (!arguments.contains("model")) continue;
      Json model = arguments["model"];
      if (is_reference(model)) {
        auto reference = parse_reference(model["$ref"].get<std::string>());
        if (!reference || !reference->input) continue;
        model = s_.inputs.is_object() && s_.inputs.contains(reference->name) ? s_.inputs[reference->name] : Json();
      }
      if (!model.is_string()) continue;
      std::string id = model.get<std::string>();
      if (std::find(installed.begin(), installed.end(), id) != installed.end() || !seen.insert(id).second) continue;
      actions.push_back({{"kind", "model.pull"},
                         {"model", id},
                         {"title", fmt::format("Install {}", id)},
                         {"description", fmt::format("{} is not installed on {}.", id, s_.executor)},
                         {"command", {"vorn.run", "model", "pull", id}}});
    }
    return actions;
  }

  void save_manifest() { write_json_atomic(s_.run_dir / "run.json", manifest_); }

  void emit(Json event) {
    event["sequence"] = ++sequence_;
    event["created_at"] = now_rfc3339();
    if (!event.contains("message")) event["message"] = event["type"];
    append_line(s_.run_dir / "events.jsonl", dump(event));
  }

  bool cancel_requested() const {
    std::error_code ec;
    return fs::exists(s_.run_dir / "cancel.request", ec);
  }

  // Sleeps in short slices so that a cancel request stops the run promptly.
  void wait(long long ms) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (true) {
      if (cancel_requested()) throw Cancelled{};
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count();
      if (left <= 0) return;
      sleep_ms(std::min<long long>(left, 10));
    }
  }

  Json resolve(const Json& value) {
    if (is_reference(value)) {
      auto reference = parse_reference(value["$ref"].get<std::string>());
      if (!reference) throw NodeError("invalid reference " + value["$ref"].get<std::string>());
      if (reference->input) {
        if (s_.inputs.is_object() && s_.inputs.contains(reference->name) && !s_.inputs[reference->name].is_null()) {
          return s_.inputs[reference->name];
        }
        Json definitions = s_.graph.value("inputs", Json::object());
        if (definitions.is_object() && definitions.contains(reference->name) && definitions[reference->name].is_object()) {
          return definitions[reference->name].value("default", Json());
        }
        return Json();
      }
      auto node = outputs_.find(reference->name);
      if (node == outputs_.end() || !node->second.contains(reference->output)) {
        throw NodeError(fmt::format("output {} of node {} is unavailable", reference->output, reference->name));
      }
      return node->second[reference->output];
    }
    if (is_secret(value)) return env_or("FAKE_VORN_SECRET_" + value["$secret"].get<std::string>(), "");
    if (value.is_object()) {
      Json copy = Json::object();
      for (const auto& [key, member] : value.items()) copy[key] = resolve(member);
      return copy;
    }
    if (value.is_array()) {
      Json copy = Json::array();
      for (const auto& element : value) copy.push_back(resolve(element));
      return copy;
    }
    return value;
  }

  fs::path locate(const Json& value, const std::string& what) {
    if (!value.is_string() || value.get<std::string>().empty()) throw NodeError(fmt::format("{} must be a file path", what));
    fs::path path = value.get<std::string>();
    std::error_code ec;
    if (path.is_absolute() && fs::is_regular_file(path, ec)) return path;
    if (fs::is_regular_file(s_.run_dir / path, ec)) return s_.run_dir / path;
    if (fs::is_regular_file(fs::current_path() / path, ec)) return fs::current_path() / path;
    throw NodeError(fmt::format("{} not found: {}", what, path.string()));
  }

  static double number_or(const Json& value, double fallback) { return value.is_number() ? value.get<double>() : fallback; }

  std::vector<NodeOutput> run_kind(const std::string& id, const std::string& kind, const Json& args, const fs::path& folder,
                                   std::string& out_log, Json& manifest_node) {
    auto media = [&](const std::string& name, const std::string& kind_name, const std::string& bytes) {
      fs::path file = folder / (name + extension_for(content_type_for(kind_name)));
      write_file_atomic(file, bytes);
      Json artifact = describe_file(s_.run_dir, file, name, kind_name, content_type_for(kind_name));
      return NodeOutput{name, artifact["path"], artifact};
    };
    if (kind == "text.value") {
      std::string text = as_text(args.value("value", Json("")));
      out_log += fmt::format("text: {} characters\n", text.size());
      return {{"text", text, Json()}};
    }
    if (kind == "text.join") {
      Json parts = args.value("parts", Json());
      if (!parts.is_array()) throw NodeError("parts must be an array of texts");
      std::string separator = as_text(args.value("separator", Json(" ")));
      std::string text;
      for (size_t i = 0; i < parts.size(); ++i) text += (i ? separator : "") + as_text(parts[i]);
      out_log += fmt::format("joined {} parts into {} characters\n", parts.size(), text.size());
      return {{"text", text, Json()}};
    }
    if (kind == "text.template") {
      std::string text = as_text(args.value("template", Json("")));
      Json values = args.value("values", Json::object());
      if (values.is_object()) {
        for (const auto& [key, value] : values.items()) {
          std::string marker = "{" + key + "}";
          for (size_t at = text.find(marker); at != std::string::npos; at = text.find(marker, at + 1)) {
            std::string replacement = as_text(value);
            text.replace(at, marker.size(), replacement);
            at += replacement.size() - 1;
          }
        }
      }
      return {{"text", text, Json()}};
    }
    if (kind == "integer.value" || kind == "seed.value") {
      const std::string name = kind == "seed.value" ? "seed" : "value";
      Json value = args.value(name, Json(0));
      if (!value.is_number()) throw NodeError(name + " must be a number");
      return {{name, static_cast<long long>(value.get<double>()), Json()}};
    }
    if (kind == "number.value") {
      Json value = args.value("value", Json(0));
      if (!value.is_number()) throw NodeError("value must be a number");
      return {{"value", value, Json()}};
    }
    if (kind == "choice.value") {
      Json choices = args.value("options", Json::array());
      Json selected = args.value("selected", Json());
      if (!selected.is_string()) throw NodeError("selected must be a text");
      if (choices.is_array() && !choices.empty() && std::find(choices.begin(), choices.end(), selected) == choices.end()) {
        throw NodeError(fmt::format("{} is not one of the choices", selected.get<std::string>()));
      }
      return {{"value", selected, Json()}};
    }
    if (kind == "image.generate") {
      std::string prompt = as_text(args.value("prompt", Json("")));
      if (prompt.empty()) throw NodeError("prompt must not be empty");
      std::string model = as_text(args.value("model", Json("image-krea2-turbo")));
      auto installed = executor_models(s_.executor);
      if (std::find(installed.begin(), installed.end(), model) == installed.end()) {
        throw NodeError(fmt::format("model {} is not installed on {}", model, s_.executor));
      }
      auto width = static_cast<uint32_t>(std::clamp(number_or(args.value("width", Json()), 64), 8.0, 512.0));
      auto height = static_cast<uint32_t>(std::clamp(number_or(args.value("height", Json()), 64), 8.0, 512.0));
      long long seed = static_cast<long long>(number_or(args.value("seed", Json()), 0));
      std::string tint = fmt::format("{}#{}#{}", prompt, seed, model);
      fs::path preview = folder / "preview.png";
      write_file_atomic(preview, png_image(std::max(8U, width / 4), std::max(8U, height / 4), tint));
      Json preview_artifact = describe_file(s_.run_dir, preview, "preview", "graph.preview", "image/png");
      manifest_node["artifacts"].push_back(preview_artifact);
      emit({{"type", "preview_ready"}, {"node_id", id}, {"state", "running"}, {"artifact", preview_artifact}, {"message", "Preview ready"}});
      manifest_node["models"] = Json::array({{{"id", model}}});
      out_log += fmt::format("generated {}x{} image with {} (seed {})\n", width, height, model, seed);
      return {media("image", "image", png_image(width, height, tint))};
    }
    if (kind == "image.upscale" || kind == "image.denoise") {
      fs::path source = locate(args.value("image", Json()), "image");
      std::string bytes = read_file(source);
      auto size = png_size(bytes).value_or(std::make_pair(32U, 32U));
      uint32_t factor = kind == "image.upscale" ? static_cast<uint32_t>(std::clamp(number_or(args.value("factor", Json()), 2), 1.0, 4.0)) : 1;
      uint32_t width = std::min(1024U, size.first * factor), height = std::min(1024U, size.second * factor);
      out_log += fmt::format("{} {}x{} -> {}x{}\n", kind, size.first, size.second, width, height);
      return {media("image", "image", png_image(width, height, sha256_hex(bytes) + kind))};
    }
    if (kind == "audio.tone") {
      double frequency = std::clamp(number_or(args.value("frequency", Json()), 440), 20.0, 20000.0);
      double seconds = std::clamp(number_or(args.value("duration_seconds", Json()), 0.5), 0.1, 5.0);
      out_log += fmt::format("tone {} Hz for {} s\n", frequency, seconds);
      return {media("audio", "audio", wav_tone(frequency, seconds))};
    }
    if (kind == "video.compose") {
      Json frames = args.value("frames", Json());
      if (!frames.is_array() || frames.empty()) throw NodeError("frames must be a non-empty list of images");
      std::vector<std::string> frame_bytes;
      for (const auto& frame : frames) frame_bytes.push_back(read_file(locate(frame, "frame")));
      std::string audio;
      if (args.contains("audio") && !args["audio"].is_null()) audio = read_file(locate(args["audio"], "audio"));
      int fps = static_cast<int>(std::clamp(number_or(args.value("fps", Json()), 12), 1.0, 60.0));
      out_log += fmt::format("composed {} frames at {} fps\n", frame_bytes.size(), fps);
      return {media("video", "video", mp4_video(frame_bytes, audio, fps))};
    }
    throw NodeError(fmt::format("node kind {} cannot run here", kind));
  }

  bool reuse_prior(const std::string& id, Json& manifest_node) {
    auto prior = prior_nodes_.find(id);
    if (prior == prior_nodes_.end() || text_member(prior->second, "state") != "finished") return false;
    Json values = Json::object();
    for (const auto& output : prior->second.value("outputs", Json::array())) {
      if (!output.is_object() || !output.contains("name")) return false;
      std::error_code ec;
      if (output.contains("path") && !fs::is_regular_file(s_.run_dir / output["path"].get<std::string>(), ec)) return false;
      values[output["name"].get<std::string>()] = output.contains("value") ? output["value"] : output.value("path", Json());
    }
    outputs_[id] = values;
    manifest_node = prior->second;
    emit({{"type", "node_cached"}, {"node_id", id}, {"state", "finished"}, {"message", "Kept from the earlier run"}});
    return true;
  }

  void run_node(size_t index) {
    const Json& node = nodes_[index];
    std::string id = node["id"].get<std::string>();
    std::string kind = text_member(node, "kind");
    Json& manifest_node = manifest_["nodes"][index];
    if (cancel_requested()) throw Cancelled{};
    if (s_.resume && reuse_prior(id, manifest_node)) {
      save_manifest();
      return;
    }
    fs::path folder = s_.run_dir / "nodes" / fmt::format("{:02}-{}", index + 1, id);
    std::error_code ec;
    fs::create_directories(folder, ec);
    current_node_ = index;
    manifest_node["state"] = "preflighting";
    manifest_node["outputs"] = Json::array();
    manifest_node["artifacts"] = Json::array();
    emit({{"type", "node_preflight_started"}, {"node_id", id}, {"state", "preflighting"}, {"phase", "preflight"}, {"message", "Checking node"}});
    write_json_atomic(folder / "preflight.json", {{"node_id", id},
                                                   {"kind", kind},
                                                   {"status", "ok"},
                                                   {"executor", s_.executor},
                                                   {"checks", {{{"name", "arguments"}, {"status", "ok"}}}},
                                                   {"estimated_seconds", kind.rfind("text.", 0) == 0 ? 0.01 : 0.5}});
    Json arguments = resolve(node.value("arguments", Json::object()));
    Json entry_args = Json::object();
    if (const Json* entry = catalog_entry(catalog_, kind, node.contains("provider") && node["provider"].is_string() ? node["provider"].get<std::string>() : "")) {
      for (const auto& input : (*entry)["inputs"]) {
        std::string name = text_member(input, "name");
        if (arguments.contains(name) && !arguments[name].is_null()) entry_args[name] = arguments[name];
        else if (input.contains("default")) entry_args[name] = input["default"];
      }
    }
    manifest_node["fingerprint"] = fingerprint({{"kind", kind}, {"arguments", entry_args}});
    manifest_node["state"] = "running";
    manifest_node["attempt"] = manifest_node.value("attempt", 0) + 1;
    manifest_node["started_at"] = now_rfc3339();
    manifest_node.erase("completed_at");
    manifest_node.erase("error");
    bool reopened = prior_nodes_.count(id) && text_member(prior_nodes_[id], "state", "planned") != "planned";
    emit({{"type", reopened ? "node_resumed" : "node_started"}, {"node_id", id}, {"state", "running"}, {"message", "Node started"}});
    save_manifest();

    std::string out_log, err_log;
    for (long long step = 1; step <= steps_; ++step) {
      wait(delay_ms_ / steps_);
      Json progress = {{"phase", "executing"}, {"current", step}, {"total", steps_}, {"unit", "steps"},
                       {"fraction", static_cast<double>(step) / static_cast<double>(steps_)}};
      emit({{"type", "node_progress"}, {"node_id", id}, {"state", "running"}, {"phase", "executing"}, {"progress", progress},
            {"message", fmt::format("{} / {} steps", step, steps_)}});
      err_log += fmt::format("[{}] step {}/{}\n", id, step, steps_);
    }

    bool forced = env("FAKE_VORN_FAIL_NODE").value_or("") == id;
    if (forced && env("FAKE_VORN_FAIL_NODE_ONCE")) {
      fs::path marker = s_.run_dir / (".fail-once-" + id);
      if (fs::exists(marker, ec)) forced = false;
      else write_file_atomic(marker, "failed once\n");
    }
    std::vector<NodeOutput> produced;
    try {
      if (forced) throw NodeError("forced failure asked for by the test");
      produced = run_kind(id, kind, entry_args, folder, out_log, manifest_node);
    } catch (const NodeError& error) {
      std::string message = fmt::format("node {} failed: {}", id, error.what());
      err_log += "error: " + message + "\n";
      write_file_atomic(folder / "stdout.txt", out_log);
      write_file_atomic(folder / "stderr.txt", err_log);
      manifest_node["state"] = "failed";
      manifest_node["error"] = message;
      manifest_node["completed_at"] = now_rfc3339();
      emit({{"type", "node_failed"}, {"node_id", id}, {"state", "failed"}, {"message", message}});
      save_manifest();
      throw NodeError(message);
    } catch (const Failure& error) {
      throw NodeError(fmt::format("node {} failed: {}", id, error.what()));
    }
    long long noise = env_number("FAKE_VORN_NODE_LOG_BYTES", 0);
    for (long long line = 0; static_cast<long long>(out_log.size()) < noise; ++line) {
      out_log += fmt::format("[{}] log line {:06} ........................................\n", id, line);
    }
    if (noise > 0) out_log.resize(static_cast<size_t>(std::max<long long>(noise, 0)));
    write_file_atomic(folder / "stdout.txt", out_log);
    write_file_atomic(folder / "stderr.txt", err_log);
    Json values = Json::object();
    for (const auto& output : produced) {
      values[output.name] = output.value;
      if (output.artifact.is_null()) {
        manifest_node["outputs"].push_back({{"name", output.name}, {"value", output.value}, {"kind", "value"}});
      } else {
        manifest_node["outputs"].push_back(output.artifact);
        emit({{"type", "artifact_ready"}, {"node_id", id}, {"state", "running"}, {"artifact", output.artifact}, {"message", "Artifact ready"}});
      }
    }
    outputs_[id] = values;
    manifest_node["state"] = "finished";
    manifest_node["completed_at"] = now_rfc3339();
    emit({{"type", "node_finished"}, {"node_id", id}, {"state", "finished"}, {"message", "Node finished"}});
    save_manifest();
    say(fmt::format("node {} ({}) finished\n", id, kind));
  }

  void finish_outputs() {
    // Broken forms let tests see how readers of the run folder cope.
    std::string form = s_.remote ? "json" : env_or("FAKE_VORN_OUTPUT_FORM", "json");
    Json outputs = s_.graph.value("outputs", Json::object());
    Json entries = Json::array();
    std::error_code ec;
    fs::create_directories(s_.run_dir / "outputs", ec);
    for (const auto& [name, reference_value] : outputs.items()) {
      auto reference = parse_reference(reference_value["$ref"].get<std::string>());
      const Json* artifact = nullptr;
      for (const auto& node : manifest_["nodes"]) {
        if (text_member(node, "id") != reference->name) continue;
        for (const auto& output : node["outputs"]) {
          if (text_member(output, "name") == reference->output && output.contains("path")) artifact = &output;
        }
      }
      Json entry;
      if (artifact != nullptr) {
        std::string content_type = artifact->value("content_type", "application/octet-stream");
        fs::path file = s_.run_dir / "outputs" / (name + extension_for(content_type));
        fs::copy_file(s_.run_dir / (*artifact)["path"].get<std::string>(), file, fs::copy_options::overwrite_existing, ec);
        entry = describe_file(s_.run_dir, file, name, artifact->value("kind", "file"), content_type);
      } else {
        Json value = outputs_[reference->name][reference->output];
        fs::path file = s_.run_dir / "outputs" / (name + ".json");
        write_file_atomic(file, (form == "bare" ? as_text(value) : dump(value)) + "\n");
        entry = describe_file(s_.run_dir, file, name, "graph.output", "application/json");
        entry["value"] = value;
      }
      entry["source"] = reference_value["$ref"];
      if (form == "no-path") entry.erase("path");
      if (form == "renamed") entry["name"] = name + ".out";
      entries.push_back(entry);
    }
    manifest_["outputs"] = entries;
    if (form == "missing") manifest_.erase("outputs");
  }

  int fail_run(const std::string& message, const Json& diagnostics) {
    manifest_["state"] = "failed";
    manifest_["error"] = message;
    manifest_["completed_at"] = now_rfc3339();
    save_manifest();
    emit({{"type", "run_failed"}, {"state", "failed"}, {"message", message}});
    say("error: " + message + "\n");
    reply = base_reply("failed");
    reply["error"] = message;
    if (!diagnostics.empty()) reply["diagnostics"] = diagnostics;
    return 1;
  }

  int cancel_run() {
    if (current_node_ && text_member(manifest_["nodes"][*current_node_], "state") != "finished") {
      manifest_["nodes"][*current_node_]["state"] = "cancelled";
      manifest_["nodes"][*current_node_]["completed_at"] = now_rfc3339();
    }
    manifest_["state"] = "cancelled";
    manifest_["completed_at"] = now_rfc3339();
    save_manifest();
    emit({{"type", "run_cancelled"}, {"state", "cancelled"}, {"message", "Run cancelled by request"}});
    say("run cancelled by request\n");
    reply = base_reply("cancelled");
    return 130;
  }

  RunSettings s_;
  Json nodes_;
  Json catalog_;
  Json manifest_;
  std::map<std::string, Json> prior_nodes_;
  std::map<std::string, Json> outputs_;
  std::optional<size_t> current_node_;
  long long sequence_ = 0;
  long long delay_ms_ = 0;
  long long steps_ = 3;
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// Commands.

namespace {

std::string json_line(const Json& value) { return dump(value) + "\n"; }

Json load_graph(const std::string& path) { return read_json_file(path); }

Json load_inputs(const std::optional<std::string>& path) {
  if (!path) return Json::object();
  return read_json_file(*path);
}

int cmd_version(const Scenario& scenario) {
  std::string text = env_or("FAKE_VORN_VERSION_TEXT", "vorn.run 0.24.3") + "\n";
  if (env_or("FAKE_VORN_VERSION_STREAM", "stdout") == "stderr") {
    err(text);
    scenario.finish("", 0);
  }
  scenario.finish(text, 0);
}

int cmd_catalog(const Scenario& scenario, const Args& args) {
  args.expect_positional(0, "graph catalog --json");
  std::string variant = env_or("FAKE_VORN_CATALOG", "ok");
  if (variant == "text") scenario.finish("Node catalog\n  text.value   Text\n  text.join    Join text\n", 0);
  Json catalog = {{"graph_schema_version", 1},
                  {"graph_kind", kGraphKind},
                  {"runtime", {{"name", "vorn.run"}, {"version", "0.24.3"}, {"fake", true}}},
                  {"contracts", {{"graph_run", "vorn.run/graph-run.v1"}, {"job_bundle", "vorn.run/job-bundle.v1"}}},
                  {"nodes", catalog_nodes()}};
  if (variant == "schema2") catalog["graph_schema_version"] = 2;
  else if (variant == "schema-float") catalog["graph_schema_version"] = 1.0;
  else if (variant == "no-kind") catalog.erase("graph_kind");
  else if (variant == "wrong-kind") catalog["graph_kind"] = "vorn.run/other-graph";
  else if (variant == "no-nodes") catalog.erase("nodes");
  else if (variant == "empty") catalog["nodes"] = Json::array();
  else if (variant == "bad-entry") catalog["nodes"][0]["presentation"] = Json::object({{"style", "card"}});
  else if (variant == "materials") {
    const std::map<std::string, std::string> primary = {{"choice.value", "selected"}, {"integer.value", "value"}, {"image.upscale", "factor"}};
    for (auto& node : catalog["nodes"]) {
      auto found = primary.find(node["kind"].get<std::string>());
      if (found != primary.end()) node["presentation"] = Json::object({{"style", "material"}, {"primary_argument", found->second}});
    }
  } else if (variant == "fields") {
    for (auto& entry : field_editor_nodes()) catalog["nodes"].push_back(entry);
  }
  scenario.finish(json_line(catalog), 0);
}

int cmd_plugin_list(const Scenario& scenario, const Args& args) {
  args.expect_positional(0, "plugin list --json");
  std::string variant = env_or("FAKE_VORN_PLUGINS", "ok");
  if (variant == "text") scenario.finish("vorn.comfy-bridge  installed\nacme.denoise       available\n", 0);
  auto installed = installed_plugins();
  Json plugins = Json::array();
  for (const auto& plugin : known_plugins()) {
    plugins.push_back({{"id", plugin.id},
                       {"name", plugin.name},
                       {"version", plugin.version},
                       {"description", plugin.description},
                       {"installed", installed.count(plugin.id) > 0},
                       {"verified", plugin.verified}});
  }
  if (variant == "empty") plugins = Json::array();
  if (variant == "not-object") scenario.finish(json_line(plugins), 0);
  scenario.finish(json_line({{"plugins", plugins}}), 0);
}

int cmd_plugin_install(const Scenario& scenario, const Args& args) {
  args.expect_positional(1, "plugin install <id> [--yes]");
  const std::string& id = args.positional[0];
  const PluginInfo* plugin = nullptr;
  for (const auto& candidate : known_plugins()) {
    if (id == candidate.id) plugin = &candidate;
  }
  if (plugin == nullptr) throw Failure("error: unknown plugin: " + id, 1);
  bool present = installed_plugins().count(id) > 0;
  if (!args.has("--yes")) {
    std::string plan = fmt::format("Plugin {} {} ({})\n", plugin->id, plugin->version, plugin->verified ? "verified" : "not verified");
    plan += present ? "Already installed; nothing to do.\n"
                    : fmt::format("Would download 2.4 MiB into {}\nRun again with --yes to install.\n", (state_dir() / "plugins" / id).string());
    scenario.finish(plan, 0);
  }
  if (present) scenario.finish(fmt::format("{} {} is already installed\n", plugin->id, plugin->version), 0);
  if (!plugin->verified) err(fmt::format("warning: {} is not verified\n", plugin->id));
  {
    FileLock lock(state_dir() / "lock");
    Json state = try_read_json(plugin_state_file()).value_or(Json::object());
    if (!state.is_object()) state = Json::object();
    if (!state.contains("installed") || !state["installed"].is_array()) state["installed"] = Json::array();
    state["installed"].push_back(id);
    write_json_atomic(plugin_state_file(), state);
  }
  scenario.finish(fmt::format("Installed {} {}\n", plugin->id, plugin->version), 0);
}

Json node_reports(const Json& graph, const CheckedGraph& checked, const std::string& executor) {
  Json reports = Json::array();
  if (!graph.is_object() || !graph.contains("nodes") || !graph["nodes"].is_array()) return reports;
  for (size_t index : checked.order) {
    const Json& node = graph["nodes"][index];
    std::string id = text_member(node, "id");
    std::string status = "ok";
    for (const auto& entry : checked.diagnostics) {
      if (text_member(entry, "node_id") == id && text_member(entry, "severity") == "error") status = "blocked";
    }
    std::string kind = text_member(node, "kind");
    reports.push_back({{"id", id}, {"kind", kind}, {"status", status}, {"executor", executor},
                       {"estimated_seconds", kind.rfind("text.", 0) == 0 ? 0.01 : 0.5}});
  }
  return reports;
}

Json execution_order(const Json& graph, const CheckedGraph& checked) {
  Json order = Json::array();
  for (size_t index : checked.order) order.push_back(text_member(graph["nodes"][index], "id"));
  return order;
}

int cmd_check(const Scenario& scenario, const Args& args, bool preflight) {
  args.expect_positional(1, preflight ? "graph preflight <graph> --inputs-json <inputs> --executor <executor> --json"
                                      : "graph validate <graph> --inputs-json <inputs> --json");
  Json graph = load_graph(args.positional[0]);
  Json inputs = load_inputs(args.value("--inputs-json"));
  std::string executor = preflight ? args.value("--executor").value_or("local") : "local";
  if (preflight && !executor_known(executor)) throw Failure("error: unknown executor: " + executor, 1);
  CheckedGraph checked = check_graph(graph, inputs);
  Json actions = Json::array();
  if (preflight && checked.ok()) {
    auto installed = executor_models(executor);
    for (const auto& node : graph["nodes"]) {
      const Json arguments = node.value("arguments", Json::object());
      Json model = arguments.contains("model") ? arguments["model"] : Json();
      if (is_reference(model)) {
        auto reference = parse_reference(model["$ref"].get<std::string>());
        model = reference && reference->input && inputs.contains(reference->name) ? inputs[reference->name] : Json();
      }
      if (!model.is_string()) {
        const Json* entry = catalog_entry(checked.catalog, text_member(node, "kind"), "");
        if (entry && text_member(node, "kind") == "image.generate" && !arguments.contains("model")) model = (*entry)["inputs"][1]["default"];
      }
      if (!model.is_string()) continue;
      std::string id = model.get<std::string>();
      if (std::find(installed.begin(), installed.end(), id) != installed.end()) continue;
      checked.diagnostics.push_back(diagnostic("error", "model.missing", "Model not installed",
                                               fmt::format("{} is not installed on {}.", id, executor), text_member(node, "id")));
      actions.push_back({{"kind", "model.pull"}, {"model", id}, {"title", fmt::format("Install {}", id)},
                         {"command", {"vorn.run", "model", "pull", id}}});
    }
    const Json definitions = graph.value("inputs", Json::object());
    for (const auto& [name, definition] : definitions.items()) {
      if (!definition.is_object() || text_member(definition, "type") != "asset") continue;
      Json value = inputs.contains(name) ? inputs[name] : definition.value("default", Json());
      std::error_code ec;
      if (value.is_string() && !fs::exists(fs::path(value.get<std::string>()), ec)) {
        checked.diagnostics.push_back(diagnostic("error", "asset.missing", "Missing asset",
                                                 fmt::format("The file {} of input {} does not exist.", value.get<std::string>(), name)));
      }
    }
  }
  add_requested_diagnostics(checked.diagnostics);
  bool blocked = diagnostics_block(checked.diagnostics);
  Json result = {{"status", blocked ? (preflight ? "blocked" : "invalid") : "ok"},
                 {"valid", !blocked},
                 {"mode", preflight ? "preflight" : "validate"},
                 {"graph", {{"name", graph.is_object() ? graph.value("name", Json("")) : Json("")},
                            {"node_count", graph.is_object() && graph.contains("nodes") && graph["nodes"].is_array() ? graph["nodes"].size() : 0}}},
                 {"execution_order", execution_order(graph, checked)},
                 {"diagnostics", checked.diagnostics}};
  if (preflight) {
    result["executor"] = executor;
    result["actions"] = actions;
    result["nodes"] = node_reports(graph, checked, executor);
    result["summary"] = blocked ? "The executor cannot run this graph yet." : fmt::format("{} can run this graph.", executor);
  }
  if (auto status = env("FAKE_VORN_CHECK_STATUS")) result["status"] = *status;
  scenario.finish(json_line(result), blocked ? 1 : 0);
}

int cmd_run(const Scenario& scenario, const Args& args) {
  args.expect_positional(1, "graph run <graph> --inputs-json <inputs> --run-dir <run folder> [--resume] --json");
  RunSettings settings;
  settings.graph = load_graph(args.positional[0]);
  settings.inputs = load_inputs(args.value("--inputs-json"));
  settings.run_dir = fs::absolute(args.required("--run-dir"));
  settings.resume = args.has("--resume");
  RunEngine engine(settings);
  int status = engine.execute();
  scenario.finish(json_line(engine.reply), status);
}

// ---------------------------------------------------------------------------------------------
// The remote side: each remote run is a folder in the state folder.

fs::path remote_root() { return state_dir() / "remote"; }

std::string reference_for(const std::string& executor, const std::string& remote_id) {
  auto colon = executor.find(':');
  std::string kind = executor.substr(0, colon);
  std::string name = executor.substr(colon + 1);
  return fmt::format("{}://{}/runs/{}", kind, name, remote_id);
}

std::string remote_id_of(const std::string& reference) {
  if (reference.rfind("ssh://", 0) != 0 && reference.rfind("relay://", 0) != 0) throw Failure("error: unknown run reference: " + reference, 1);
  auto slash = reference.rfind('/');
  std::string id = reference.substr(slash + 1);
  bool plain = !id.empty() && std::all_of(id.begin(), id.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)); });
  std::error_code ec;
  if (!plain || !fs::is_regular_file(remote_root() / id / "state.json", ec)) throw Failure("error: unknown run reference: " + reference, 1);
  return id;
}

// Executes the graph on the "remote side" and records a new remote run.
Json start_remote(const Json& graph, const Json& inputs, const std::string& executor, const fs::path& local_run_dir,
                  const std::string& retried_from) {
  std::string remote_id = random_hex(12);
  fs::path folder = remote_root() / remote_id;
  std::error_code ec;
  fs::create_directories(folder, ec);
  write_json_atomic(folder / "workflow.json", graph);
  write_json_atomic(folder / "inputs.json", inputs);
  RunSettings settings;
  settings.graph = graph;
  settings.inputs = inputs;
  settings.executor = executor;
  settings.run_dir = folder / "run";
  settings.remote = true;
  RunEngine engine(settings);
  int status = engine.execute();
  std::string outcome = status == 0 ? "finished" : "failed";
  std::string reference = reference_for(executor, remote_id);
  Json state = {{"reference", reference}, {"executor", executor}, {"local_run_dir", local_run_dir.string()},
                {"outcome", outcome},     {"inspections", 0},     {"cancelled", false},
                {"created_at", now_rfc3339()}};
  if (!retried_from.empty()) state["retried_from"] = retried_from;
  write_json_atomic(folder / "state.json", state);
  return state;
}

std::vector<std::string> remote_states(const Json& state) {
  if (auto listed = env("FAKE_VORN_REMOTE_STATES"); listed && !split(*listed, ',').empty()) return split(*listed, ',');
  return {"queued", "assigned", "running", text_member(state, "outcome", "finished")};
}

std::string current_remote_state(const Json& state) {
  if (state.value("cancelled", false)) return "cancelled";
  auto states = remote_states(state);
  long long shown = std::max<long long>(0, state.value("inspections", 0LL) - 1);
  return states[static_cast<size_t>(std::min<long long>(shown, static_cast<long long>(states.size()) - 1))];
}

Json remote_node_states(const std::string& remote_id, const std::string& state) {
  Json nodes = Json::array();
  auto manifest = try_read_json(remote_root() / remote_id / "run" / "run.json");
  if (!manifest || !manifest->contains("nodes")) return nodes;
  bool first = true;
  for (const auto& node : (*manifest)["nodes"]) {
    std::string node_state = text_member(node, "state", "planned");
    if (state == "queued" || state == "assigned") node_state = "planned";
    else if (state == "running") node_state = first ? "running" : "planned";
    else if (state == "cancelled" && node_state != "finished") node_state = "cancelled";
    first = false;
    nodes.push_back({{"id", text_member(node, "id")}, {"kind", text_member(node, "kind")}, {"state", node_state}});
  }
  return nodes;
}

long long last_sequence(const fs::path& events) {
  long long sequence = 0;
  std::ifstream in(events);
  std::string line;
  while (std::getline(in, line)) {
    try {
      Json event = Json::parse(line);
      if (event.contains("sequence") && event["sequence"].is_number_integer()) sequence = std::max(sequence, event["sequence"].get<long long>());
    } catch (...) {
    }
  }
  return sequence;
}

void append_local_event(const fs::path& run_dir, Json event) {
  std::error_code ec;
  if (!fs::is_directory(run_dir, ec)) return;
  fs::path events = run_dir / "events.jsonl";
  event["sequence"] = last_sequence(events) + 1;
  event["created_at"] = now_rfc3339();
  append_line(events, dump(event));
}

// Mirrors a remote state into the local run folder, as the runtime's own bookkeeping would.
void update_local_manifest(const Json& state, const std::string& remote_id, const std::string& run_state) {
  fs::path run_dir = text_member(state, "local_run_dir");
  std::error_code ec;
  if (run_dir.empty() || !fs::is_directory(run_dir, ec)) return;
  Json manifest = try_read_json(run_dir / "run.json").value_or(Json::object());
  if (!manifest.is_object()) manifest = Json::object();
  Json nodes = remote_node_states(remote_id, run_state);
  if (manifest.contains("nodes") && manifest["nodes"].is_array()) {
    for (auto& node : manifest["nodes"]) {
      for (const auto& remote : nodes) {
        if (remote["id"] == node.value("id", Json())) node["state"] = remote["state"];
      }
    }
  } else {
    manifest["nodes"] = nodes;
  }
  manifest["state"] = run_state;
  manifest["remote_reference"] = state["reference"];
  write_json_atomic(run_dir / "run.json", manifest);
  append_local_event(run_dir, {{"type", "run_state"}, {"state", run_state}, {"message", "Remote run " + run_state}});
}

void write_submitted_folder(const fs::path& run_dir, const Json& graph, const Json& inputs, const Json& state) {
  std::error_code ec;
  fs::create_directories(run_dir, ec);
  if (ec) throw Failure(fmt::format("error: cannot create {}: {}", run_dir.string(), ec.message()), 2);
  Json nodes = Json::array();
  if (graph.is_object() && graph.contains("nodes") && graph["nodes"].is_array()) {
    for (const auto& node : graph["nodes"]) {
      if (!node.is_object()) continue;
      nodes.push_back({{"id", text_member(node, "id")}, {"kind", text_member(node, "kind")}, {"state", "planned"}, {"attempt", 0}, {"max_attempts", 1}});
    }
  }
  Json manifest = {{"contract", "vorn.run/graph-run.v1"},
                   {"schema_version", 1},
                   {"run_id", run_dir.filename().string()},
                   {"graph_name", text_member(graph, "name", "workflow")},
                   {"executor", state["executor"]},
                   {"state", "queued"},
                   {"created_at", now_rfc3339()},
                   {"remote_reference", state["reference"]},
                   {"source_graph_fingerprint", fingerprint(graph)},
                   {"source_input_fingerprint", fingerprint(inputs)},
                   {"nodes", nodes},
                   {"outputs", Json::array()}};
  write_json_atomic(run_dir / "run.json", manifest);
  if (!fs::exists(run_dir / "actions.json", ec)) write_json_atomic(run_dir / "actions.json", Json::array());
  append_local_event(run_dir, {{"type", "run_submitted"}, {"state", "queued"}, {"message", fmt::format("Submitted to {}", state["executor"].get<std::string>())}});
}

int cmd_submit(const Scenario& scenario, const Args& args) {
  args.expect_positional(1, "graph submit <graph> --executor <executor> --inputs-json <inputs> --run-dir <run folder> --json");
  std::string executor = args.required("--executor");
  if (executor == "local") throw Failure("error: the local executor runs with graph run, not graph submit", 1);
  if (!executor_known(executor) || executor.find(':') == std::string::npos) throw Failure("error: unknown executor: " + executor, 1);
  Json graph = load_graph(args.positional[0]);
  Json inputs = load_inputs(args.value("--inputs-json"));
  CheckedGraph checked = check_graph(graph, inputs);
  if (!checked.ok()) {
    scenario.finish(json_line({{"state", "failed"}, {"diagnostics", checked.diagnostics}, {"error", "graph check failed"}}), 1);
  }
  fs::path run_dir = fs::absolute(args.required("--run-dir"));
  Json state;
  {
    FileLock lock(state_dir() / "lock");
    state = start_remote(graph, inputs, executor, run_dir, "");
  }
  write_submitted_folder(run_dir, graph, inputs, state);
  err(fmt::format("submitted to {}\n", executor));
  if (env("FAKE_VORN_SUBMIT_NO_REFERENCE").value_or("") == "1") {
    scenario.finish(json_line({{"state", "queued"}, {"executor", executor}, {"run_dir", run_dir.string()}}), 0);
  }
  std::string remote_id = state["reference"].get<std::string>().substr(state["reference"].get<std::string>().rfind('/') + 1);
  scenario.finish(json_line({{"state", "queued"},
                             {"executor", executor},
                             {"run_id", remote_id},
                             {"run_dir", run_dir.string()},
                             {"remote", {{"reference", state["reference"]}, {"executor", executor}}}}),
                  0);
}

int cmd_inspect(const Scenario& scenario, const Args& args) {
  args.expect_positional(1, "run inspect <reference> --json");
  std::string reference = args.positional[0];
  FileLock lock(state_dir() / "lock");
  std::string remote_id = remote_id_of(reference);
  fs::path state_file = remote_root() / remote_id / "state.json";
  Json state = read_json_file(state_file);
  state["inspections"] = state.value("inspections", 0LL) + 1;
  write_json_atomic(state_file, state);
  std::string run_state = current_remote_state(state);
  update_local_manifest(state, remote_id, run_state);
  scenario.finish(json_line({{"reference", reference},
                             {"executor", state["executor"]},
                             {"run_id", remote_id},
                             {"state", run_state},
                             {"updated_at", now_rfc3339()},
                             {"nodes", remote_node_states(remote_id, run_state)}}),
                  0);
}

int cmd_cancel(const Scenario& scenario, const Args& args) {
  args.expect_positional(1, "run cancel <reference> --json");
  std::string reference = args.positional[0];
  FileLock lock(state_dir() / "lock");
  std::string remote_id = remote_id_of(reference);
  fs::path state_file = remote_root() / remote_id / "state.json";
  Json state = read_json_file(state_file);
  state["cancelled"] = true;
  write_json_atomic(state_file, state);
  update_local_manifest(state, remote_id, "cancelled");
  scenario.finish(json_line({{"reference", reference}, {"state", "cancelled"}}), 0);
}

int cmd_retry(const Scenario& scenario, const Args& args) {
  args.expect_positional(1, "run retry <reference> --json");
  std::string reference = args.positional[0];
  FileLock lock(state_dir() / "lock");
  std::string remote_id = remote_id_of(reference);
  fs::path folder = remote_root() / remote_id;
  Json old_state = read_json_file(folder / "state.json");
  Json state = start_remote(read_json_file(folder / "workflow.json"), read_json_file(folder / "inputs.json"),
                            old_state["executor"].get<std::string>(), text_member(old_state, "local_run_dir"), reference);
  std::string new_id = state["reference"].get<std::string>().substr(state["reference"].get<std::string>().rfind('/') + 1);
  update_local_manifest(state, new_id, "queued");
  err(fmt::format("retrying {} as {}\n", reference, state["reference"].get<std::string>()));
  scenario.finish(json_line({{"state", "queued"},
                             {"retried_from", reference},
                             {"run_id", new_id},
                             {"remote", {{"reference", state["reference"]}, {"executor", state["executor"]}}}}),
                  0);
}

int cmd_fetch(const Scenario& scenario, const Args& args) {
  args.expect_positional(1, "run fetch <reference> --into <run folder> [--all-artifacts] [--artifact <name>]... --json");
  std::string reference = args.positional[0];
  fs::path into = fs::absolute(args.required("--into"));
  bool all = args.has("--all-artifacts");
  auto names = args.all("--artifact");
  if (all && !names.empty()) throw Failure("error: --all-artifacts and --artifact exclude each other", 2);
  FileLock lock(state_dir() / "lock");
  std::string remote_id = remote_id_of(reference);
  Json state = read_json_file(remote_root() / remote_id / "state.json");
  std::string run_state = current_remote_state(state);
  if (run_state != "finished" && run_state != "failed") {
    throw Failure(fmt::format("error: run {} is {}; fetch it once it has finished", reference, run_state), 1);
  }
  fs::path remote_run = remote_root() / remote_id / "run";
  Json manifest = read_json_file(remote_run / "run.json");
  // Every artifact the manifest declares: graph outputs first, then node outputs and artifacts.
  std::vector<Json> declared;
  for (const auto& output : manifest.value("outputs", Json::array())) declared.push_back(output);
  for (const auto& node : manifest.value("nodes", Json::array())) {
    for (const char* member : {"outputs", "artifacts"}) {
      for (const auto& entry : node.value(member, Json::array())) {
        if (entry.contains("path")) declared.push_back(entry);
      }
    }
  }
  std::vector<Json> chosen;
  if (all) {
    chosen = declared;
  } else if (names.empty()) {
    for (const auto& output : manifest.value("outputs", Json::array())) chosen.push_back(output);
  } else {
    for (const auto& name : names) {
      bool found = false;
      for (const auto& entry : declared) {
        if (text_member(entry, "name") == name) {
          chosen.push_back(entry);
          found = true;
        }
      }
      if (!found) throw Failure("error: unknown artifact: " + name, 1);
    }
  }
  std::error_code ec;
  fs::create_directories(into, ec);
  if (ec) throw Failure(fmt::format("error: cannot create {}: {}", into.string(), ec.message()), 2);
  // Run folder files, then the chosen artifacts.
  for (const auto& node_folder : fs::directory_iterator(remote_run / "nodes", ec)) {
    for (const char* file : {"preflight.json", "stdout.txt", "stderr.txt"}) {
      fs::create_directories(into / "nodes" / node_folder.path().filename(), ec);
      fs::copy_file(node_folder.path() / file, into / "nodes" / node_folder.path().filename() / file, fs::copy_options::overwrite_existing, ec);
    }
  }
  Json fetched = Json::array();
  std::set<std::string> copied;
  for (const auto& entry : chosen) {
    std::string path = entry["path"].get<std::string>();
    if (!copied.insert(path).second) continue;
    fs::create_directories((into / path).parent_path(), ec);
    fs::copy_file(remote_run / path, into / path, fs::copy_options::overwrite_existing, ec);
    if (ec) throw Failure(fmt::format("error: cannot fetch {}: {}", path, ec.message()), 1);
    fetched.push_back({{"name", entry["name"]}, {"path", path}, {"size_bytes", entry.value("size_bytes", 0)}, {"sha256", text_member(entry, "sha256")}});
  }
  fs::copy_file(remote_run / "actions.json", into / "actions.json", fs::copy_options::overwrite_existing, ec);
  manifest["remote_reference"] = reference;
  manifest["run_id"] = into.filename().string();
  manifest["fetched_at"] = now_rfc3339();
  write_json_atomic(into / "run.json", manifest);
  // The remote events follow the local ones.
  long long offset = last_sequence(into / "events.jsonl");
  std::ifstream events(remote_run / "events.jsonl");
  std::string line;
  while (std::getline(events, line)) {
    try {
      Json event = Json::parse(line);
      event["sequence"] = event.value("sequence", 0LL) + offset;
      append_line(into / "events.jsonl", dump(event));
    } catch (...) {
    }
  }
  err(fmt::format("fetched {} files from {}\n", fetched.size(), reference));
  scenario.finish(json_line({{"reference", reference}, {"into", into.string()}, {"fetched", fetched}, {"verified", true}}), 0);
}

// ---------------------------------------------------------------------------------------------
// Models and executors.

int cmd_model_list(const Scenario& scenario, const Args& args) {
  args.expect_positional(0, "model list --json");
  auto installed = local_models();
  Json rows = Json::array();
  for (const auto& model : known_models()) {
    bool present = std::find(installed.begin(), installed.end(), model.id) != installed.end();
    Json row = {{"id", model.id},
                {"title", model.title},
                {"status", present ? "installed" : "available"},
                {"runtimeAvailable", model.supported},
                {"size_bytes", model.size_bytes},
                {"license_required", model.license_required},
                {"supported", model.supported}};
    if (present && model_pulled(model.id)) row["path"] = model_install_dir(model.id).string();
    rows.push_back(row);
  }
  scenario.finish(json_line({{"inventory", {{"rows", rows}, {"model_store", state_dir().string() + "/models"}}}}), 0);
}

int cmd_model_preflight(const Scenario& scenario, const std::string& target) {
  const ModelInfo* model = find_model(target);
  if (model == nullptr) throw Failure("error: unknown model: " + target, 1);
  auto installed = local_models();
  bool present = std::find(installed.begin(), installed.end(), target) != installed.end();
  Json diagnostics = Json::array();
  if (model->license_required) {
    diagnostics.push_back({{"severity", "warning"}, {"title", "License acceptance required"},
                           {"message", fmt::format("{} is distributed under the Fake Model License 1.0; accept it to install.", target)}});
  }
  if (!model->supported) {
    diagnostics.push_back({{"severity", "error"}, {"title", "Unsupported model"}, {"message", fmt::format("{} does not run on this computer.", target)}});
  }
  if (present) diagnostics.push_back({{"severity", "info"}, {"title", "Already installed"}, {"message", fmt::format("{} is installed.", target)}});
  uint64_t download = present ? 0 : model->size_bytes;
  uint64_t required = present ? 0 : model->size_bytes * 2;
  // The terms a user accepts before the install, one text each.
  Json usage = Json::array();
  if (model->license_required) usage.push_back("Fake Model License 1.0 (https://vorn.run/licenses/fake-model-1.0)");
  Json result = {{"status", model->supported ? "ok" : "blocked"},
                 {"summary", present ? fmt::format("{} is already installed.", target)
                                     : fmt::format("Installing {} downloads {:.1f} MiB.", target, static_cast<double>(download) / kMiB)},
                 {"cloud", false},
                 {"diagnostics", diagnostics},
                 {"result",
                  {{"models",
                    {{{"id", target},
                      {"title", model->title},
                      {"selected", true},
                      {"supported", model->supported},
                      {"installed", present},
                      {"usage_terms", usage},
                      {"estimated_download_bytes", download},
                      {"estimated_required_bytes", required}}}},
                   {"estimated_download_bytes", download},
                   {"estimated_required_bytes", required},
                   {"model_store", {{"available_bytes", 50ULL * 1024 * kMiB}, {"path", (state_dir() / "models").string()}}}}}};
  scenario.finish(json_line(result), 0);
}

int cmd_model_pull(const Scenario& scenario, const Args& args) {
  args.expect_positional(1, "model pull <target> [--accept-model-license] [--allow-unsupported] [--force]");
  const std::string& target = args.positional[0];
  if (args.has("--preflight")) return cmd_model_preflight(scenario, target);
  const ModelInfo* model = find_model(target);
  if (model == nullptr) throw Failure("error: unknown model: " + target, 2);
  fs::path install_dir = model_install_dir(target);
  auto installed = local_models();
  bool present = std::find(installed.begin(), installed.end(), target) != installed.end();
  if (present && !args.has("--force")) {
    err(fmt::format("{} is already installed\n", target));
    scenario.finish(install_dir.string() + "\n", 0);
  }
  if (model->license_required && !args.has("--accept-model-license")) {
    throw Failure(fmt::format("error: model {} requires accepting its license; pass --accept-model-license", target), 3);
  }
  if (!model->supported && !args.has("--allow-unsupported")) throw Failure("error: unsupported model", 2);
  long long steps = std::max<long long>(1, env_number("FAKE_VORN_PULL_STEPS", 8));
  long long delay = env_number("FAKE_VORN_PULL_DELAY_MS", 0);
  double total = static_cast<double>(model->size_bytes) / kMiB;
  err(fmt::format("Resolving {}\n", target));
  err(fmt::format("Preparing download of {} ({:.1f} MiB)\n", target, total));
  bool broken = std::string(model->id) == "broken-model";
  for (long long step = 1; step <= steps; ++step) {
    sleep_ms(delay);
    double fraction = static_cast<double>(step) / static_cast<double>(steps);
    if (broken && fraction > 0.5) {
      err("\nerror: download interrupted: connection reset by peer\n");
      scenario.finish("", 1);
    }
    err(fmt::format("\rDownloading {:.1f}% ({:.1f} MiB / {:.1f} MiB)", fraction * 100, fraction * total, total));
  }
  err("\n");
  sleep_ms(delay);
  err("Verifying checksum\n");
  err("Extracting archive\n");
  sleep_ms(delay);
  err(fmt::format("Installing {}\n", target));
  std::error_code ec;
  fs::create_directories(install_dir, ec);
  write_json_atomic(install_dir / "model.json", {{"id", target}, {"installed_at", now_rfc3339()}, {"size_bytes", model->size_bytes}});
  scenario.finish(install_dir.string() + "\n", 0);
}

int cmd_executor_list(const Scenario& scenario, const Args& args) {
  args.expect_positional(0, "executor list --json");
  Json executors = Json::array({executor_entry("local")});
  for (const auto& reference : remote_executors()) executors.push_back(executor_entry(reference));
  scenario.finish(json_line({{"executors", executors}}), 0);
}

int cmd_executor_probe(const Scenario& scenario, const Args& args) {
  args.expect_positional(1, "executor probe <executor> --json");
  const std::string& reference = args.positional[0];
  if (!executor_known(reference)) throw Failure("error: unknown executor: " + reference, 1);
  Json entry = executor_entry(reference);
  entry["reachable"] = true;
  entry["latency_ms"] = reference == "local" ? 0 : 42;
  entry["probed_at"] = now_rfc3339();
  scenario.finish(json_line(entry), 0);
}

std::string command_key(const std::vector<std::string>& words) {
  if (words.empty()) return "";
  if (words[0] == "--version") return "VERSION";
  if (words.size() < 2) return "";
  std::string key = words[0] + "_" + words[1];
  if (words[0] == "model" && words[1] == "pull" && std::find(words.begin(), words.end(), "--preflight") != words.end()) key = "model_preflight";
  std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return key;
}

int dispatch(const std::vector<std::string>& words) {
  std::string key = command_key(words);
  Scenario scenario(kPrefix, key);
  std::string command_text = words.empty() ? "" : (words.size() >= 2 ? words[0] + " " + words[1] : words[0]);
  scenario.before(command_text);
  if (key == "VERSION") return cmd_version(scenario);
  if (words.size() < 2) throw Failure("error: unknown command: " + fmt::format("{}", fmt::join(words, " ")), 2);
  std::vector<std::string> rest(words.begin() + 2, words.end());
  auto parse = [&](std::vector<std::string> values, std::vector<std::string> flags) {
    flags.push_back("--json");
    return Args::parse(rest, values, flags);
  };
  if (key == "GRAPH_CATALOG") return cmd_catalog(scenario, parse({}, {}));
  if (key == "GRAPH_VALIDATE") return cmd_check(scenario, parse({"--inputs-json"}, {}), false);
  if (key == "GRAPH_PREFLIGHT") return cmd_check(scenario, parse({"--inputs-json", "--executor"}, {}), true);
  if (key == "GRAPH_RUN") return cmd_run(scenario, parse({"--inputs-json", "--run-dir"}, {"--resume"}));
  if (key == "GRAPH_SUBMIT") return cmd_submit(scenario, parse({"--inputs-json", "--run-dir", "--executor"}, {}));
  if (key == "RUN_INSPECT") return cmd_inspect(scenario, parse({}, {}));
  if (key == "RUN_CANCEL") return cmd_cancel(scenario, parse({}, {}));
  if (key == "RUN_RETRY") return cmd_retry(scenario, parse({}, {}));
  if (key == "RUN_FETCH") return cmd_fetch(scenario, parse({"--into", "--artifact"}, {"--all-artifacts"}));
  if (key == "PLUGIN_LIST") return cmd_plugin_list(scenario, parse({}, {}));
  if (key == "PLUGIN_INSTALL") return cmd_plugin_install(scenario, Args::parse(rest, {}, {"--yes"}));
  if (key == "MODEL_LIST") return cmd_model_list(scenario, parse({}, {}));
  if (key == "MODEL_PULL" || key == "MODEL_PREFLIGHT") {
    return cmd_model_pull(scenario, parse({}, {"--preflight", "--accept-model-license", "--allow-unsupported", "--force"}));
  }
  if (key == "EXECUTOR_LIST") return cmd_executor_list(scenario, parse({}, {}));
  if (key == "EXECUTOR_PROBE") return cmd_executor_probe(scenario, parse({}, {}));
  throw Failure("error: unknown command: " + command_text, 2);
}

}  // namespace

int main(int argc, char** argv) {
  return fake::run_program(argc, argv, kPrefix, "FAKE_VORN_ARGS_LOG", dispatch, command_key);
}
