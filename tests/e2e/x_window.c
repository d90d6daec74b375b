/* Acts on a window of the display as a window manager and a keyboard would, so the real window's
 * close and its dialogs can be tested under Xvfb without a person.
 *
 *   x-window close TITLE        asks the window to close (WM_DELETE_WINDOW, the title bar's button)
 *   x-window click TITLE X Y [BUTTON]
 *                               clicks at X, Y of the window through XTEST, with the first
 *                               button unless another is named (3: the right-hand one)
 *   x-window shows TITLE X Y W H RGB
 *                               waits until the W x H rectangle at X, Y of the window shows a
 *                               pixel of about the colour RGB (hex)
 *   x-window focus TITLE        gives the window the keyboard focus, for key-chord to type into
 *
 * Each waits up to ten seconds for a shown window with exactly that title, and `shows` up to
 * twenty more for the colour; exit status 1 when they did not come. */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "x_find_window.h"

static void pause_ms(long ms) {
  struct timespec wait = {ms / 1000, (ms % 1000) * 1000000};
  nanosleep(&wait, NULL);
}

static Window wait_for_window(Display* display, const char* title) {
  for (int attempt = 0; attempt < 500; ++attempt) {
    Window found = find_window(display, DefaultRootWindow(display), title, 0);
    if (found != None) return found;
    pause_ms(20);
  }
  return None;
}

static void close_window(Display* display, Window window) {
  XEvent event;
  memset(&event, 0, sizeof event);
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = (long)XInternAtom(display, "WM_DELETE_WINDOW", False);
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, window, False, NoEventMask, &event);
  XFlush(display);
}

static void click(Display* display, Window window, int x, int y, unsigned button) {
  int root_x = 0, root_y = 0;
  Window child;
  XTranslateCoordinates(display, window, DefaultRootWindow(display), x, y, &root_x, &root_y, &child);
  XTestFakeMotionEvent(display, -1, root_x, root_y, CurrentTime);
  XFlush(display);
  pause_ms(50);
  XTestFakeButtonEvent(display, button, True, CurrentTime);
  XFlush(display);
  pause_ms(50);
  XTestFakeButtonEvent(display, button, False, CurrentTime);
  XSync(display, False);
}

static int ignore_errors(Display* display, XErrorEvent* error) {
  (void)display;
  (void)error;
  return 0;
}

static int shows(Display* display, Window window, int x, int y, int w, int h, unsigned long colour) {
  for (int attempt = 0; attempt < 1000; ++attempt, pause_ms(20)) {
    XImage* image = XGetImage(display, window, x, y, (unsigned)w, (unsigned)h, AllPlanes, ZPixmap);
    if (!image) continue;
    int found = 0;
    for (int row = 0; row < h && !found; ++row) {
      for (int column = 0; column < w && !found; ++column) {
        unsigned long pixel = XGetPixel(image, column, row);
        int distance = 0;
        for (int shift = 0; shift <= 16; shift += 8) {
          distance += abs((int)((pixel >> shift) & 0xff) - (int)((colour >> shift) & 0xff));
        }
        found = distance <= 48;
      }
    }
    XDestroyImage(image);
    if (found) return 1;
  }
  fputs("x-window: the colour did not show\n", stderr);
  return 0;
}

int main(int argc, char** argv) {
  const int closing = argc == 3 && strcmp(argv[1], "close") == 0;
  const int clicking = (argc == 5 || argc == 6) && strcmp(argv[1], "click") == 0;
  const int waiting = argc == 8 && strcmp(argv[1], "shows") == 0;
  const int focusing = argc == 3 && strcmp(argv[1], "focus") == 0;
  if (!closing && !clicking && !waiting && !focusing) {
    fputs("usage: x-window close TITLE | click TITLE X Y [BUTTON] | shows TITLE X Y W H RGB | "
          "focus TITLE\n",
          stderr);
    return 2;
  }
  Display* display = XOpenDisplay(NULL);
  if (!display) {
    fputs("x-window: cannot open the display\n", stderr);
    return 1;
  }
  XSetErrorHandler(ignore_errors); /* a window read while it is mapped or resized */
  Window window = wait_for_window(display, argv[2]);
  if (window == None) {
    fprintf(stderr, "x-window: no window titled %s\n", argv[2]);
    return 1;
  }
  if (closing) {
    close_window(display, window);
  } else if (clicking) {
    click(display, window, atoi(argv[3]), atoi(argv[4]), argc == 6 ? (unsigned)atoi(argv[5]) : 1u);
  } else if (waiting) {
    if (!shows(display, window, atoi(argv[3]), atoi(argv[4]), atoi(argv[5]), atoi(argv[6]),
               strtoul(argv[7], NULL, 16))) {
      return 1;
    }
  } else {
    XRaiseWindow(display, window);
    XSetInputFocus(display, window, RevertToParent, CurrentTime);
    XSync(display, False);
    pause_ms(100);  // the toolkit has taken the focus before the first key comes
  }
  XCloseDisplay(display);
  return 0;
}
