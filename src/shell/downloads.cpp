#include "shell/downloads.hpp"

#include <fmt/core.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <string>
#include <string_view>

#include "shell/app_context.hpp"
#include "shell/glib_handle.hpp"

namespace ostrel::shell {

namespace fs = std::filesystem;

namespace {

bool is_app_page(std::string_view uri) { return uri.starts_with(std::string(page_origin) + "/"); }

}  // namespace

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    auto* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    // What the page made itself (a link to a blob or data URL) is saved, never shown.
    if (uri && (g_str_has_prefix(uri, "blob:") || g_str_has_prefix(uri, "data:"))) {
      webkit_policy_decision_download(decision);
      return TRUE;
    }
    if (!uri || !is_app_page(uri)) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
  }
  return FALSE;
}

GtkWidget* on_create_web_view(WebKitWebView*, WebKitNavigationAction*, gpointer) {
  return nullptr;  // no second window, ever
}

void turn_off_connection_hints(WebKitSettings* settings) {
  // WebKit names these only as features; the older settings for them do nothing any more.
  static constexpr std::array<std::string_view, 4> hints{"LinkPreconnect", "LinkPreconnectEarlyHints",
                                                         "LinkPrefetch", "LinkDNSPrefetch"};
  const GOwned<WebKitFeatureList, webkit_feature_list_unref> features(
      webkit_settings_get_all_features());
  for (gsize i = 0; i < webkit_feature_list_get_length(features.get()); ++i) {
    WebKitFeature* feature = webkit_feature_list_get(features.get(), i);
    const char* identifier = webkit_feature_get_identifier(feature);
    if (identifier && std::ranges::find(hints, std::string_view(identifier)) != hints.end()) {
      webkit_settings_set_feature_enabled(settings, feature, FALSE);
    }
  }
}

namespace {

fs::path download_folder() {
  if (const char* special = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD)) return special;
  return fs::path(g_get_home_dir()) / "Downloads";
}

// A file name that neither leaves the folder nor replaces a file already there.
fs::path unused_destination(const fs::path& folder, const std::string& suggested) {
  std::string name = fs::path(suggested).filename().string();
  if (name.empty() || name == "." || name == "..") name = "download";
  fs::path candidate = folder / name;
  const std::string stem = fs::path(name).stem().string();
  const std::string extension = fs::path(name).extension().string();
  std::error_code error;
  for (int n = 1; fs::exists(candidate, error) && n < 10000; ++n) {
    candidate = folder / fmt::format("{} ({}){}", stem, n, extension);
  }
  return candidate;
}

gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer) {
  const char* uri = webkit_uri_request_get_uri(webkit_download_get_request(download));
  // Only what the page itself produced: a blob or data URL.
  if (!uri || !(g_str_has_prefix(uri, "blob:") || g_str_has_prefix(uri, "data:"))) {
    webkit_download_cancel(download);
    return TRUE;
  }
  fs::path folder = download_folder();
  std::error_code error;
  fs::create_directories(folder, error);
  fs::path target = unused_destination(folder, suggested ? suggested : "");
  const GText target_uri(g_filename_to_uri(target.c_str(), nullptr, nullptr));
  if (!target_uri) {
    webkit_download_cancel(download);
    return TRUE;
  }
  webkit_download_set_allow_overwrite(download, FALSE);
  webkit_download_set_destination(download, target_uri.get());
  return TRUE;
}

}  // namespace

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), nullptr);
}

}  // namespace ostrel::shell
