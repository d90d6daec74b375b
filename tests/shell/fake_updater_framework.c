/* A stand-in update framework for the bridge's tests. Its behaviour comes from
 * FAKE_UPDATER_MODE: "ok" (default), "start-fails", "no-updater", "no-init", "no-check".
 * It counts what the bridge did in exported counters. */
#include <stdbool.h>
#include <stdlib.h>
#include <string.h>

#include "updater_bridge.h"

int fake_updater_controllers_created = 0;
int fake_updater_checks = 0;
int fake_updater_released = 0;

static int controller_token;

static const char* mode(void) {
  const char* value = getenv("FAKE_UPDATER_MODE");
  return value ? value : "ok";
}

static void* init_with_start_updater(bool start_updater, void* updater_delegate,
                                     void* user_driver_delegate) {
  if (start_updater || updater_delegate || user_driver_delegate) return NULL;
  ++fake_updater_controllers_created;
  return &controller_token;
}

static void* updater(void* controller) {
  return strcmp(mode(), "no-updater") == 0 ? NULL : controller;
}

static bool start_updater(void* updater, const char** error) {
  (void)updater;
  if (strcmp(mode(), "start-fails") == 0) {
    *error = "the feed is not configured";
    return false;
  }
  return true;
}

static void check_for_updates(void* controller, void* sender) {
  (void)controller;
  (void)sender;
  ++fake_updater_checks;
}

static void release(void* controller) {
  (void)controller;
  ++fake_updater_released;
}

graph_ostrel_updater_class VUStandardUpdaterController = {
    init_with_start_updater, updater, start_updater, check_for_updates, release};

/* Called by the tests once the library is loaded, to shape the class for a mode. */
void fake_updater_apply_mode(void) {
  if (strcmp(mode(), "no-init") == 0) VUStandardUpdaterController.init_with_start_updater = NULL;
  if (strcmp(mode(), "no-check") == 0) VUStandardUpdaterController.check_for_updates = NULL;
}
