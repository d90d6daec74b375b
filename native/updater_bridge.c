#define _GNU_SOURCE
#include "updater_bridge.h"

#include <dlfcn.h>
#include <limits.h>
#include <stdio.h>
#include <string.h>
#include <syslog.h>
#include <unistd.h>

/* The process-wide controller: empty until a start succeeds, then kept until exit. Only the
 * main thread reads or writes it. */
static void* updater_controller = NULL;
static const graph_ostrel_updater_class* updater_class = NULL;

static bool on_main_thread(void) { return gettid() == getpid(); }

bool graph_ostrel_updater_frameworks_dir(char* out, unsigned long size) {
  char exe[PATH_MAX];
  ssize_t length = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (length <= 0) return false;
  exe[length] = '\0';
  char* slash = strrchr(exe, '/');
  if (!slash) return false;
  *slash = '\0';
  int written = snprintf(out, size, "%s/../lib/vorn-graph-ostrel/frameworks", exe);
  return written > 0 && (unsigned long)written < size;
}

bool graph_ostrel_updater_start_in(const char* frameworks_dir) {
  if (!on_main_thread()) return false;
  if (updater_controller) return true;
  if (!frameworks_dir) return false;

  char path[PATH_MAX];
  int written = snprintf(path, sizeof path, "%s/%s", frameworks_dir, GRAPH_OSTREL_UPDATER_FILE);
  if (written <= 0 || (size_t)written >= sizeof path) return false;
  if (access(path, F_OK) != 0) return false;
  /* The handle stays open for the life of the process: the controller's code lives there. */
  void* bundle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (!bundle) return false;

  const graph_ostrel_updater_class* cls =
      (const graph_ostrel_updater_class*)dlsym(bundle, GRAPH_OSTREL_UPDATER_CLASS);
  if (!cls) return false;
  if (!cls->init_with_start_updater) return false;

  void* controller = cls->init_with_start_updater(false, NULL, NULL);
  if (!controller) return false;
  void* updater = cls->updater ? cls->updater(controller) : NULL;
  const char* error = NULL;
  if (updater && cls->start_updater && cls->start_updater(updater, &error)) {
    updater_controller = controller;
    updater_class = cls;
    return true;
  }
  if (updater) {
    syslog(LOG_ERR, "Vorn Graph Ostrel could not start %s: %s", GRAPH_OSTREL_UPDATER_FRAMEWORK,
           error ? error : "unknown error");
  }
  if (cls->release) cls->release(controller);
  return false;
}

bool graph_ostrel_updater_start(void) {
  if (!on_main_thread()) return false;
  if (updater_controller) return true;
  char dir[PATH_MAX];
  return graph_ostrel_updater_start_in(graph_ostrel_updater_frameworks_dir(dir, sizeof dir) ? dir
                                                                                            : NULL);
}

bool graph_ostrel_updater_check_for_updates(void) {
  if (!on_main_thread() || !updater_controller) return false;
  if (!updater_class->check_for_updates) return false;
  updater_class->check_for_updates(updater_controller, NULL);
  return true;
}
