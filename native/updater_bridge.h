/* The bridge to the optional software-update framework. The framework is not linked: it is
 * loaded by name at run time from the application's private frameworks folder. Both
 * functions act only on the main thread. */
#ifndef GRAPH_OSTREL_UPDATER_BRIDGE_H
#define GRAPH_OSTREL_UPDATER_BRIDGE_H

#include <stdbool.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The framework's name, as the start-up diagnostics name it. */
#define GRAPH_OSTREL_UPDATER_FRAMEWORK "VornUpdater"
/* Its file inside the private frameworks folder. */
#define GRAPH_OSTREL_UPDATER_FILE "VornUpdater.framework.so"
/* The controller class the framework exports by name. */
#define GRAPH_OSTREL_UPDATER_CLASS "VUStandardUpdaterController"

/* What the framework exports under GRAPH_OSTREL_UPDATER_CLASS. A missing member is an
 * operation instances of the class do not respond to. */
typedef struct graph_ostrel_updater_class {
  /* Creates a controller: start flag, updater delegate, user-driver delegate. */
  void* (*init_with_start_updater)(bool start_updater, void* updater_delegate,
                                   void* user_driver_delegate);
  void* (*updater)(void* controller);
  /* True when started; false with a description in *error (owned by the framework). */
  bool (*start_updater)(void* updater, const char** error);
  /* Shows the framework's own update interface. */
  void (*check_for_updates)(void* controller, void* sender);
  void (*release)(void* controller);
} graph_ostrel_updater_class;

/* Starts the framework found in the application's private frameworks folder. */
bool graph_ostrel_updater_start(void);
bool graph_ostrel_updater_check_for_updates(void);

/* graph_ostrel_updater_start with the frameworks folder given; NULL means there is none. */
bool graph_ostrel_updater_start_in(const char* frameworks_dir);

/* The application's private frameworks folder: lib/vorn-graph-ostrel/frameworks beside the
 * executable's folder. Returns false when the executable cannot be located. */
bool graph_ostrel_updater_frameworks_dir(char* out, unsigned long size);

#ifdef __cplusplus
}
#endif

#endif
