/* Drags with the real X pointer through the XTEST extension. WebKitGTK runs an HTML drag and drop
 * as a GTK drag, which follows only the display's own pointer, never events a driver injects into
 * the page; this moves that pointer the way a hand on a mouse does.
 *
 *   pointer-drag X Y X Y [X Y]...
 *
 * Screen coordinates: the first button goes down at the first point, the pointer moves in small
 * steps through the others and the button comes up at the last. */
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

static Display* display;

static void pause_ms(long ms) {
  struct timespec wait = {ms / 1000, (ms % 1000) * 1000000};
  nanosleep(&wait, NULL);
}

static void move_to(int x, int y) {
  XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
  XFlush(display);
  pause_ms(20);
}

int main(int argc, char** argv) {
  if (argc < 5 || (argc - 1) % 2 != 0) {
    fputs("usage: pointer-drag X Y X Y [X Y]...\n", stderr);
    return 2;
  }
  display = XOpenDisplay(NULL);
  int event_base, error_base, major, minor;
  if (!display || !XTestQueryExtension(display, &event_base, &error_base, &major, &minor)) {
    fputs("pointer-drag: no display with the XTEST extension\n", stderr);
    return 1;
  }
  int x = atoi(argv[1]), y = atoi(argv[2]);
  move_to(x, y);
  pause_ms(50);
  XTestFakeButtonEvent(display, 1, True, CurrentTime);
  XFlush(display);
  /* The page sees the press before the pointer moves on. */
  pause_ms(150);
  /* Steps of at most 20 pixels: a drag begins only once the pointer has travelled a few pixels
   * while pressed, and GTK answers each position of a drag before it takes the next. */
  for (int i = 3; i + 1 < argc; i += 2) {
    int to_x = atoi(argv[i]), to_y = atoi(argv[i + 1]);
    int steps = (abs(to_x - x) > abs(to_y - y) ? abs(to_x - x) : abs(to_y - y)) / 20 + 5;
    for (int step = 1; step <= steps; ++step)
      move_to(x + (to_x - x) * step / steps, y + (to_y - y) * step / steps);
    x = to_x;
    y = to_y;
  }
  /* The drop happens where the target last saw the pointer, and a drag's positions are answered
   * one at a time: come to rest one pixel off, then on the point, so the last one is taken. */
  pause_ms(100);
  move_to(x + 1, y);
  pause_ms(100);
  move_to(x, y);
  pause_ms(250);
  XTestFakeButtonEvent(display, 1, False, CurrentTime);
  XSync(display, False);
  pause_ms(50);
  XCloseDisplay(display);
  return 0;
}
