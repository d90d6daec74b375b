#pragma once

// Navigation and new windows refused, connection hints off, and what the page itself produced
// saved as downloads, the page told where each went.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace ostrel::shell {

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer);
GtkWidget* on_create_web_view(WebKitWebView*, WebKitNavigationAction*, gpointer);
// Turns off what would open a connection before any policy is asked: preconnects (a <link> hint,
// or a link being clicked, even one whose navigation is then refused) and prefetches.
void turn_off_connection_hints(WebKitSettings* settings);
// `shell`: the Shell, whose page hears of each download's end.
void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer shell);

}  // namespace ostrel::shell
