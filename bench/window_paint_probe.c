/* Starts a program and reports when its window first shows painted page content: the moment
 * pixels other than the page background appear in the middle of the window titled TITLE.
 * Light pixels do not count: before the web view draws, the toolkit's own light window
 * background may show.
 *
 *   window-paint-probe [--end] TITLE BACKGROUND_RGB_HEX TIMEOUT_MS PROGRAM [ARGS...]
 *
 * Prints "<milliseconds from start to paint> <pid>" and leaves the program running; with --end
 * it then kills the program's process group and waits for it, so that the probe's own run time
 * is the start-to-paint time and repeated starts do not overlap. */
#define _GNU_SOURCE
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include "x_find_window.h"

static double now_ms(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

static int ignore_errors(Display* display, XErrorEvent* error) {
  (void)display;
  (void)error;
  return 0;
}

int main(int argc, char** argv) {
  int end = argc > 1 && strcmp(argv[1], "--end") == 0;
  if (end) {
    --argc;
    ++argv;
  }
  if (argc < 5) {
    fputs("usage: window-paint-probe [--end] TITLE BACKGROUND_RGB_HEX TIMEOUT_MS PROGRAM [ARGS...]\n",
          stderr);
    return 2;
  }
  const char* title = argv[1];
  unsigned long background = strtoul(argv[2], NULL, 16);
  double timeout = atof(argv[3]);
  Display* display = XOpenDisplay(NULL);
  if (!display) {
    fputs("window-paint-probe: cannot open the display\n", stderr);
    return 1;
  }
  XSetErrorHandler(ignore_errors); /* the window may go while it is read */

  double start = now_ms();
  pid_t pid = fork();
  if (pid == 0) {
    /* The program outlives the probe: it must not hold the probe's output open. */
    if (end) setpgid(0, 0); /* the program and its helpers, ended together */
    int null = open("/dev/null", O_RDWR);
    dup2(null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
    execvp(argv[4], argv + 4);
    _exit(127);
  }
  Window window = None;
  while (now_ms() - start < timeout) {
    if (window == None) window = find_window(display, DefaultRootWindow(display), title, 100);
    if (window != None) {
      XWindowAttributes attributes;
      if (XGetWindowAttributes(display, window, &attributes)) {
        int w = 480, h = 240;
        int x = (attributes.width - w) / 2, y = (attributes.height - h) / 2;
        XImage* image =
            XGetImage(display, window, x, y, (unsigned)w, (unsigned)h, AllPlanes, ZPixmap);
        if (image) {
          int painted = 0;
          for (int row = 0; row < h && !painted; row += 2) {
            for (int column = 0; column < w; column += 2) {
              unsigned long pixel = XGetPixel(image, column, row) & 0xffffff;
              int dr = (int)((pixel >> 16) & 0xff) - (int)((background >> 16) & 0xff);
              int dg = (int)((pixel >> 8) & 0xff) - (int)((background >> 8) & 0xff);
              int db = (int)(pixel & 0xff) - (int)(background & 0xff);
              int light = ((pixel >> 16) & 0xff) + ((pixel >> 8) & 0xff) + (pixel & 0xff) > 600;
              if (!light && abs(dr) + abs(dg) + abs(db) > 48) {
                painted = 1;
                break;
              }
            }
          }
          XDestroyImage(image);
          if (painted) {
            printf("%.1f %d\n", now_ms() - start, (int)pid);
            fflush(stdout);
            if (end) {
              kill(-pid, SIGKILL);
              waitpid(pid, NULL, 0);
            }
            return 0;
          }
        }
      }
    }
    usleep(2000);
  }
  fprintf(stderr, "window-paint-probe: no paint within %.0f ms\n", timeout);
  kill(end ? -pid : pid, SIGTERM);
  return 1;
}
