#include "shell/closing.hpp"

#include <fmt/core.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <string>

#include "shell/bridge_script.hpp"
#include "shell/glib_handle.hpp"
#include "shell/window_geometry.hpp"

namespace ostrel::shell {

namespace {

// A closing window gives the page the moment to write what it still owes its storage (the
// recovery copy trails the document by up to a second): the page is told it is hidden, and the
// window goes once the page answered, or after a grace period if it does not.
constexpr guint page_hide_grace_ms = 1000;

// The page answers whether it holds unsaved changes once it is free, so a page busy with a large
// document answers late but answers. Past this limit it is taken as hanging and the question is
// asked without its answer: closing unasked could lose work, and the user can still close.
constexpr guint page_answer_limit_ms = 5000;

gboolean destroy_main_window(gpointer data) {
  Shell& shell = *static_cast<Shell*>(data);
  if (shell.window) gtk_widget_destroy(shell.window);
  return G_SOURCE_REMOVE;
}

void page_hidden(GObject* view, GAsyncResult* result, gpointer data) {
  GError* error = nullptr;
  JSCValue* value =
      webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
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

// What the page answered when asked before closing. It writes the recovery copy it owes as it
// answers, so "unsaved" means the changes come back at the next start.
enum class PageAnswer {
  clean,
  unsaved,           // the recovery copy holds them
  unsaved_not_kept,  // storage refused the recovery copy
  none,              // no answer within the limit, or none that tells
};

PageAnswer read_answer(JSCValue* value) {
  if (!value || !jsc_value_is_string(value)) return PageAnswer::none;
  const GText text(jsc_value_to_string(value));
  const std::string answer = text ? text.get() : "";
  if (answer == "clean") return PageAnswer::clean;
  if (answer == "unsaved") return PageAnswer::unsaved;
  if (answer == "unsaved-not-kept") return PageAnswer::unsaved_not_kept;
  return PageAnswer::none;
}

struct CloseQuestion {
  Shell* shell;
  bool leave = false;
};

void on_question_response(GtkDialog* question, gint response, gpointer data) {
  static_cast<CloseQuestion*>(data)->leave = response == GTK_RESPONSE_ACCEPT;
  gtk_widget_destroy(GTK_WIDGET(question));
}

// The question is destroyed on every path (an answer, the window going); only "close" closes.
void on_question_destroyed(GtkWidget*, gpointer data) {
  const std::unique_ptr<CloseQuestion> question(static_cast<CloseQuestion*>(data));
  Shell& shell = *question->shell;
  shell.close_question = nullptr;
  if (question->leave) close_after_page_hide(shell);
}

// The words say what closing does to the changes.
void ask_before_closing(Shell& shell, PageAnswer answer) {
  const char* heading = "Close the workflow with unsaved changes?";
  const char* detail = "Your unsaved changes come back the next time the app opens.";
  const char* leave = "_Close";
  bool loses_work = false;
  if (answer == PageAnswer::unsaved_not_kept) {
    detail =
        "Browser storage refused the recovery copy, so your unsaved changes will not come back the "
        "next time the app opens.";
    leave = "_Close Without Saving";
    loses_work = true;
  } else if (answer == PageAnswer::none) {
    heading = "Close the workflow?";
    detail =
        "The workflow did not answer, so its latest changes may not come back the next time the "
        "app opens.";
    loses_work = true;
  }
  GtkWidget* question =
      gtk_message_dialog_new(GTK_WINDOW(shell.window), GTK_DIALOG_MODAL, GTK_MESSAGE_QUESTION,
                             GTK_BUTTONS_NONE, "%s", heading);
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(question), "%s", detail);
  gtk_window_set_title(GTK_WINDOW(question), "Unsaved changes");
  gtk_dialog_add_buttons(GTK_DIALOG(question), "_Keep Editing", GTK_RESPONSE_CANCEL, leave,
                         GTK_RESPONSE_ACCEPT, nullptr);
  if (loses_work) {
    gtk_style_context_add_class(gtk_widget_get_style_context(gtk_dialog_get_widget_for_response(
                                    GTK_DIALOG(question), GTK_RESPONSE_ACCEPT)),
                                "destructive-action");
  }
  // Enter, Escape and the question's own close all keep the window.
  gtk_dialog_set_default_response(GTK_DIALOG(question), GTK_RESPONSE_CANCEL);

  auto* pending = new CloseQuestion{&shell};
  g_signal_connect(question, "response", G_CALLBACK(on_question_response), pending);
  g_signal_connect(question, "destroy", G_CALLBACK(on_question_destroyed), pending);
  shell.close_question = question;
  gtk_window_present(GTK_WINDOW(question));
}

// ---- asking the page ----------------------------------------------------------------------------

void stop_waiting_for_page(Shell& shell) {
  shell.close_ask = 0;
  if (shell.close_ask_limit) g_source_remove(shell.close_ask_limit);
  shell.close_ask_limit = 0;
}

struct PageAsk {
  Shell* shell;
  unsigned serial;
};

void on_page_answer(GObject* view, GAsyncResult* result, gpointer data) {
  const std::unique_ptr<PageAsk> ask(static_cast<PageAsk*>(data));
  GError* error = nullptr;
  JSCValue* value =
      webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
  const PageAnswer answer = error ? PageAnswer::none : read_answer(value);
  if (value) g_object_unref(value);
  if (error) g_error_free(error);
  Shell& shell = *ask->shell;
  // An answer after the question was asked without it, or after the window went, changes nothing.
  if (shell.closing || ask->serial != shell.close_ask) return;
  stop_waiting_for_page(shell);
  if (answer == PageAnswer::clean) {
    close_after_page_hide(shell);
  } else {
    ask_before_closing(shell, answer);
  }
}

gboolean on_page_answer_late(gpointer data) {
  Shell& shell = *static_cast<Shell*>(data);
  shell.close_ask_limit = 0;
  stop_waiting_for_page(shell);
  ask_before_closing(shell, PageAnswer::none);
  return G_SOURCE_REMOVE;
}

// Asked in the page's own world, where the bridge's hook answers for the workspace; a page
// without the bridge is not the application's and holds nothing to keep.
std::string close_asked_script() {
  return fmt::format(
      "(() => {{ const hook = window.{0}; return typeof hook === 'function' ? "
      "String(hook('close-asked')) : 'clean'; }})()",
      shell_event_hook);
}

// ---- the view's close -------------------------------------------------------------------------

void on_view_close(WebKitWebView*, gpointer data) {
  close_after_page_hide(*static_cast<Shell*>(data));
}

}  // namespace

void request_close(Shell& shell) {
  if (shell.closing || shell.close_ask) return;
  if (shell.close_question) {
    gtk_window_present(GTK_WINDOW(shell.close_question));
    return;
  }
  if (!shell.view) {
    close_after_page_hide(shell);
    return;
  }
  // The shell asks the page itself rather than through WebKit's try-close: WebKit waits only a
  // moment for the page's before-unload answer and then closes a busy page unasked.
  shell.close_ask = ++shell.close_asks;
  if (shell.close_ask == 0) shell.close_ask = ++shell.close_asks;
  shell.close_ask_limit = g_timeout_add(page_answer_limit_ms, on_page_answer_late, &shell);
  const std::string script = close_asked_script();
  webkit_web_view_evaluate_javascript(shell.view, script.c_str(), -1, nullptr, nullptr, nullptr,
                                      on_page_answer, new PageAsk{&shell, shell.close_ask});
}

void connect_close_handlers(Shell& shell) {
  g_signal_connect(shell.view, "close", G_CALLBACK(on_view_close), &shell);
}

void dismiss_close_question(Shell& shell) {
  stop_waiting_for_page(shell);
  if (shell.close_question) gtk_widget_destroy(shell.close_question);
}

}  // namespace ostrel::shell
