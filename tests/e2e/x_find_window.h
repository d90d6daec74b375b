/* The shown window with exactly this title (WM_NAME), wider than `min_width`, under `parent`,
 * depth first, or None. */
#ifndef OSTREL_X_FIND_WINDOW_H
#define OSTREL_X_FIND_WINDOW_H

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <string.h>

static Window find_window(Display* display, Window parent, const char* title, int min_width) {
  Window root_return, parent_return, *children = NULL;
  unsigned int count = 0;
  if (!XQueryTree(display, parent, &root_return, &parent_return, &children, &count)) return None;
  Window found = None;
  for (unsigned int i = 0; i < count && found == None; ++i) {
    char* name = NULL;
    XWindowAttributes attributes;
    if (XFetchName(display, children[i], &name) && name && strcmp(name, title) == 0 &&
        XGetWindowAttributes(display, children[i], &attributes) &&
        attributes.map_state == IsViewable && attributes.width > min_width) {
      found = children[i];
    }
    if (name) XFree(name);
    if (found == None) found = find_window(display, children[i], title, min_width);
  }
  if (children) XFree(children);
  return found;
}

#endif
