/* Presses keys on the real X keyboard through the XTEST extension. The driver's key actions go
 * straight to the page, so a key the page leaves unhandled never reaches the window's own GTK
 * handlers; these do, the way a hand on a keyboard does.
 *
 *   key-chord CHORD...
 *
 * Each chord is key names joined by "+" ("Control+z", "Shift+Control+z"), X keysym names with
 * "Control" and "Shift" for the left-hand modifiers; its keys go down in order and come up in
 * the reverse order. The window with the keyboard focus gets them. */
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

static void pause_ms(long ms) {
  struct timespec wait = {ms / 1000, (ms % 1000) * 1000000};
  nanosleep(&wait, NULL);
}

int main(int argc, char** argv) {
  if (argc < 2) {
    fputs("usage: key-chord CHORD...\n", stderr);
    return 2;
  }
  Display* display = XOpenDisplay(NULL);
  int event_base, error_base, major, minor;
  if (!display || !XTestQueryExtension(display, &event_base, &error_base, &major, &minor)) {
    fputs("key-chord: no display with the XTEST extension\n", stderr);
    return 1;
  }
  for (int i = 1; i < argc; ++i) {
    KeyCode codes[8];
    int count = 0;
    char chord[256];
    snprintf(chord, sizeof chord, "%s", argv[i]);
    for (char* name = strtok(chord, "+"); name; name = strtok(NULL, "+")) {
      const char* keysym_name = !strcmp(name, "Control") ? "Control_L" : !strcmp(name, "Shift") ? "Shift_L" : name;
      KeySym keysym = XStringToKeysym(keysym_name);
      KeyCode code = keysym == NoSymbol ? 0 : XKeysymToKeycode(display, keysym);
      if (!code || count == 8) {
        fprintf(stderr, "key-chord: no key for %s\n", name);
        return 2;
      }
      codes[count++] = code;
    }
    for (int k = 0; k < count; ++k) {
      XTestFakeKeyEvent(display, codes[k], True, CurrentTime);
      XFlush(display);
      pause_ms(20);
    }
    for (int k = count - 1; k >= 0; --k) {
      XTestFakeKeyEvent(display, codes[k], False, CurrentTime);
      XFlush(display);
      pause_ms(20);
    }
  }
  XSync(display, False);
  XCloseDisplay(display);
  return 0;
}
