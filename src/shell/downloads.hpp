#pragma once

// Navigation and new windows refused, and what the page itself produced saved as downloads.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace ostrel::shell {

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer);
GtkWidget* on_create_web_view(WebKitWebView*, WebKitNavigationAction*, gpointer);
void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer);

}  // namespace ostrel::shell
