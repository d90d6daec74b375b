#include "shell/downloads.hpp"

#include <fmt/core.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <string>
#include <string_view>

#include "json/json_text.hpp"
#include "shell/app_context.hpp"
#include "shell/bridge_script.hpp"
#include "shell/download_names.hpp"
#include "shell/glib_handle.hpp"
#include "shell/shell_state.hpp"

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

const char* page_made(WebKitDownload* download) {
  const char* uri = webkit_uri_request_get_uri(webkit_download_get_request(download));
  return uri && (g_str_has_prefix(uri, "blob:") || g_str_has_prefix(uri, "data:")) ? uri : nullptr;
}

constexpr const char* failure_key = "ostrel-download-failure";

// Why the page's download was not saved, in words of our own where WebKit's would not say.
void set_failure(WebKitDownload* download, const std::string& message) {
  g_object_set_data_full(G_OBJECT(download), failure_key, g_strdup(message.c_str()), g_free);
}

gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer) {
  // Only what the page itself produced: a blob or data URL.
  if (!page_made(download)) {
    webkit_download_cancel(download);
    return TRUE;
  }
  fs::path folder = download_folder();
  std::error_code error;
  fs::create_directories(folder, error);
  if (!fs::is_directory(folder)) {
    set_failure(download, fmt::format("the download folder {} cannot be used: {}", folder.string(),
                                      error ? error.message() : "it is not a folder"));
    webkit_download_cancel(download);
    return TRUE;
  }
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

void on_download_failed(WebKitDownload* download, GError* error, gpointer) {
  if (g_object_get_data(G_OBJECT(download), failure_key)) return;  // ours says more
  set_failure(download, error ? error->message : "the file could not be saved");
}

// Tells the page where the file went, or why it did not; "failed" comes before this when it did not.
void on_download_finished(WebKitDownload* download, gpointer data) {
  Shell& shell = *static_cast<Shell*>(data);
  const char* uri = page_made(download);
  if (!uri || !shell.view) return;
  Json saved = {{"url", uri}};
  const auto* failure = static_cast<const char*>(g_object_get_data(G_OBJECT(download), failure_key));
  const char* destination = webkit_download_get_destination(download);
  const GText path(destination ? g_filename_from_uri(destination, nullptr, nullptr) : nullptr);
  if (failure || !path) {
    saved["error"] = failure ? failure : "the file could not be saved";
  } else {
    saved["path"] = path.get();
  }
  const std::string script = shell_event_script("download-saved", saved);
  webkit_web_view_evaluate_javascript(shell.view, script.c_str(), -1, nullptr, nullptr, nullptr,
                                      nullptr, nullptr);
}

}  // namespace

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer shell) {
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), nullptr);
  g_signal_connect(download, "failed", G_CALLBACK(on_download_failed), nullptr);
  g_signal_connect(download, "finished", G_CALLBACK(on_download_finished), shell);
}

}  // namespace ostrel::shell
