/* Drops files onto a window the way a file manager does, over the XDND protocol, so the real
 * window's file-drop path can be tested under Xvfb without a person or a pointer.
 *
 *   xdnd-drop TITLE X Y [--leave] PATH...
 *
 * X and Y are relative to the window's top-left corner. With --leave the drag enters, moves
 * and leaves without dropping. Exits 0 when the target finished the exchange. */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/select.h>
#include <time.h>

#include "x_find_window.h"

static Display* display;
static Window source;
static Atom XdndAware, XdndEnter, XdndPosition, XdndStatus, XdndDrop, XdndFinished, XdndLeave,
    XdndSelection, XdndActionCopy, UriList;
static char uri_list[65536];

static void send_message(Window target, Atom type, long l0, long l1, long l2, long l3, long l4) {
  XEvent event;
  memset(&event, 0, sizeof event);
  event.xclient.type = ClientMessage;
  event.xclient.display = display;
  event.xclient.window = target;
  event.xclient.message_type = type;
  event.xclient.format = 32;
  event.xclient.data.l[0] = l0;
  event.xclient.data.l[1] = l1;
  event.xclient.data.l[2] = l2;
  event.xclient.data.l[3] = l3;
  event.xclient.data.l[4] = l4;
  XSendEvent(display, target, False, NoEventMask, &event);
  XFlush(display);
}

static void answer_selection(XSelectionRequestEvent* request) {
  XEvent reply;
  memset(&reply, 0, sizeof reply);
  reply.xselection.type = SelectionNotify;
  reply.xselection.display = request->display;
  reply.xselection.requestor = request->requestor;
  reply.xselection.selection = request->selection;
  reply.xselection.target = request->target;
  reply.xselection.time = request->time;
  reply.xselection.property = None;
  if (request->target == UriList) {
    Atom property = request->property != None ? request->property : request->target;
    XChangeProperty(display, request->requestor, property, UriList, 8, PropModeReplace,
                    (unsigned char*)uri_list, (int)strlen(uri_list));
    reply.xselection.property = property;
  }
  XSendEvent(display, request->requestor, False, NoEventMask, &reply);
  XFlush(display);
}

/* Serves selection requests until a client message of `type` arrives (or two seconds pass). */
static int wait_for(Atom type) {
  struct timespec start;
  clock_gettime(CLOCK_MONOTONIC, &start);
  for (;;) {
    while (XPending(display)) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type == SelectionRequest) answer_selection(&event.xselectionrequest);
      if (event.type == ClientMessage && event.xclient.message_type == type) return 1;
    }
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    if ((now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000 > 2000)
      return 0;
    int fd = ConnectionNumber(display);
    fd_set set;
    FD_ZERO(&set);
    FD_SET(fd, &set);
    struct timeval wait = {0, 20000};
    select(fd + 1, &set, NULL, NULL, &wait);
  }
}

int main(int argc, char** argv) {
  if (argc < 5) {
    fputs("usage: xdnd-drop TITLE X Y [--leave] PATH...\n", stderr);
    return 2;
  }
  int first_path = 4, leave = 0;
  if (strcmp(argv[4], "--leave") == 0) {
    leave = 1;
    first_path = 5;
  }
  /* file:// URIs, every byte outside the unreserved set and "/" percent-encoded. */
  size_t used = 0;
  for (int i = first_path; i < argc; ++i) {
    used += (size_t)snprintf(uri_list + used, sizeof uri_list - used, "file://");
    for (const unsigned char* c = (const unsigned char*)argv[i]; *c && used + 8 < sizeof uri_list;
         ++c) {
      if ((*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9') ||
          strchr("-._~/", *c)) {
        uri_list[used++] = (char)*c;
      } else {
        used += (size_t)snprintf(uri_list + used, sizeof uri_list - used, "%%%02X", *c);
      }
    }
    used += (size_t)snprintf(uri_list + used, sizeof uri_list - used, "\r\n");
  }

  display = XOpenDisplay(NULL);
  if (!display) {
    fputs("xdnd-drop: cannot open the display\n", stderr);
    return 1;
  }
#define ATOM(name) name = XInternAtom(display, #name, False)
  ATOM(XdndAware);
  ATOM(XdndEnter);
  ATOM(XdndPosition);
  ATOM(XdndStatus);
  ATOM(XdndDrop);
  ATOM(XdndFinished);
  ATOM(XdndLeave);
  ATOM(XdndSelection);
  ATOM(XdndActionCopy);
  UriList = XInternAtom(display, "text/uri-list", False);

  Window root = DefaultRootWindow(display);
  Window target = find_window(display, root, argv[1], 0);
  if (target == None) {
    fprintf(stderr, "xdnd-drop: no window titled %s\n", argv[1]);
    return 1;
  }
  int root_x = 0, root_y = 0;
  Window child;
  XTranslateCoordinates(display, target, root, atoi(argv[2]), atoi(argv[3]), &root_x, &root_y,
                        &child);

  source = XCreateSimpleWindow(display, root, -10, -10, 1, 1, 0, 0, 0);
  XSetSelectionOwner(display, XdndSelection, source, CurrentTime);

  long version = 5;
  send_message(target, XdndEnter, (long)source, version << 24, (long)UriList, None, None);
  long position = ((long)root_x << 16) | (root_y & 0xffff);
  send_message(target, XdndPosition, (long)source, 0, position, CurrentTime, (long)XdndActionCopy);
  if (!wait_for(XdndStatus)) {
    fputs("xdnd-drop: the window did not answer the drag\n", stderr);
    return 1;
  }
  /* A second position, as a moving pointer sends. */
  send_message(target, XdndPosition, (long)source, 0, position, CurrentTime, (long)XdndActionCopy);
  if (!wait_for(XdndStatus)) return 1;
  if (leave) {
    send_message(target, XdndLeave, (long)source, 0, 0, 0, 0);
    XSync(display, False);
    return 0;
  }
  send_message(target, XdndDrop, (long)source, 0, CurrentTime, 0, 0);
  if (!wait_for(XdndFinished)) {
    fputs("xdnd-drop: the window did not finish the drop\n", stderr);
    return 1;
  }
  return 0;
}
