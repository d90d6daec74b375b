#pragma once

// The two custom schemes: the page's own files, and the IPC carrier that hands calls to the
// router (and the native open dialog) and answers them on the main loop.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace ostrel::shell {

// Registered with the `Shell` as their user data.
void on_page_request(WebKitURISchemeRequest* request, gpointer shell);
void on_ipc_request(WebKitURISchemeRequest* request, gpointer shell);

}  // namespace ostrel::shell
