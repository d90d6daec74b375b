#include "shell/closing.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>

#include "shell/window_geometry.hpp"

namespace ostrel::shell {

namespace {

// A closing window gives the page the moment to write what it still owes its storage (the
// recovery copy trails the document by up to a second): the page is told it is hidden, and the
// window goes once the page answered, or after a grace period if it does not.
constexpr guint page_hide_grace_ms = 1000;

gboolean destroy_main_window(gpointer data) {
  Shell& shell = *static_cast<Shell*>(data);
  if (shell.window) gtk_widget_destroy(shell.window);
  return G_SOURCE_REMOVE;
}

void page_hidden(GObject* view, GAsyncResult* result, gpointer data) {
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
  if (value) g_object_unref(value);
  if (error) g_error_free(error);
  destroy_main_window(data);
}

void close_after_page_hide(Shell& shell) {
  if (shell.closing) return;
  shell.closing = true;
  dismiss_close_question(shell);
  // Written now as well: whoever closed the window may end the process before the page answers.
  remember_geometry(shell);
  save_geometry(shell);
  if (!shell.view) {
    destroy_main_window(&shell);
    return;
  }
  g_timeout_add(page_hide_grace_ms, destroy_main_window, &shell);
  webkit_web_view_evaluate_javascript(shell.view, "window.dispatchEvent(new Event('pagehide'))", -1,
                                      nullptr, nullptr, nullptr, page_hidden, &shell);
}

// ---- the question while the document has unsaved changes ------------------------------------

// The page waits for the answer; the question is destroyed on every path, and answers then.
struct CloseQuestion {
  Shell* shell;
  WebKitScriptDialog* dialog;
  bool leave = false;
};

void on_question_response(GtkDialog* question, gint response, gpointer data) {
  static_cast<CloseQuestion*>(data)->leave = response == GTK_RESPONSE_ACCEPT;
  gtk_widget_destroy(GTK_WIDGET(question));
}

void on_question_destroyed(GtkWidget*, gpointer data) {
  const std::unique_ptr<CloseQuestion> question(static_cast<CloseQuestion*>(data));
  Shell& shell = *question->shell;
  shell.close_question = nullptr;
  webkit_script_dialog_confirm_set_confirmed(question->dialog, question->leave ? TRUE : FALSE);
  webkit_script_dialog_close(question->dialog);
  webkit_script_dialog_unref(question->dialog);
}

void ask_before_closing(Shell& shell, WebKitScriptDialog* dialog) {
  GtkWidget* question = gtk_message_dialog_new(
      GTK_WINDOW(shell.window), GTK_DIALOG_MODAL, GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE,
      "Close the workflow with unsaved changes?");
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(question),
                                           "Your changes to the workflow have not been saved.");
  gtk_window_set_title(GTK_WINDOW(question), "Unsaved changes");
  gtk_dialog_add_buttons(GTK_DIALOG(question), "_Keep Editing", GTK_RESPONSE_CANCEL,
                         "_Close Without Saving", GTK_RESPONSE_ACCEPT, nullptr);
  gtk_style_context_add_class(
      gtk_widget_get_style_context(
          gtk_dialog_get_widget_for_response(GTK_DIALOG(question), GTK_RESPONSE_ACCEPT)),
      "destructive-action");
  // Enter, Escape and the question's own close all keep the work.
  gtk_dialog_set_default_response(GTK_DIALOG(question), GTK_RESPONSE_CANCEL);

  auto* pending = new CloseQuestion{&shell, webkit_script_dialog_ref(dialog)};
  g_signal_connect(question, "response", G_CALLBACK(on_question_response), pending);
  g_signal_connect(question, "destroy", G_CALLBACK(on_question_destroyed), pending);
  shell.close_question = question;
  gtk_window_present(GTK_WINDOW(question));
}

gboolean on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer data) {
  if (webkit_script_dialog_get_dialog_type(dialog) != WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM) {
    return FALSE;  // the page asks nothing else; WebKit's own dialog if it ever does
  }
  ask_before_closing(*static_cast<Shell*>(data), dialog);
  return TRUE;
}

// ---- the view's close -------------------------------------------------------------------------

void on_view_close(WebKitWebView*, gpointer data) { close_after_page_hide(*static_cast<Shell*>(data)); }

}  // namespace

void request_close(Shell& shell) {
  if (shell.closing) return;
  if (shell.close_question) {
    gtk_window_present(GTK_WINDOW(shell.close_question));
    return;
  }
  if (!shell.view) {
    close_after_page_hide(shell);
    return;
  }
  // The page runs its before-unload guard; the view's close follows when it lets the event pass,
  // once the user chose to leave, or at once when the page does not answer within WebKit's own
  // short wait (a page that hangs cannot hold the window). WebKit asks only for a page the user
  // has used, and never for one driven by automation.
  webkit_web_view_try_close(shell.view);
}

void connect_close_handlers(Shell& shell) {
  g_signal_connect(shell.view, "close", G_CALLBACK(on_view_close), &shell);
  g_signal_connect(shell.view, "script-dialog", G_CALLBACK(on_script_dialog), &shell);
}

void dismiss_close_question(Shell& shell) {
  if (shell.close_question) gtk_widget_destroy(shell.close_question);
}

}  // namespace ostrel::shell
