// Saving a file the page made: a link to a temporary object address with a download name. The
// desktop shell saves such a download into the download folder without asking, under a name of
// its own when that one is taken, and says where.

import { desktopBridge, isNativeDesktop } from "./bridge";

/**
 * Resolves with the path the file was saved under where the host says (the desktop shell), else
 * with null (a browser saves it unseen); rejects with the host's message when it was not saved.
 */
export function downloadFile(fileName: string, blob: Blob): Promise<string | null> {
  const url = URL.createObjectURL(blob);
  // Asked before the link is followed, so that the shell's answer finds it waiting.
  const saved = isNativeDesktop() ? desktopBridge().savedDownload?.(url) : undefined;
  const link = document.createElement("a");
  link.href = url;
  link.download = fileName;
  document.body.append(link);
  link.click();
  link.remove();
  // The download has taken the bytes once the click's task has run.
  setTimeout(() => URL.revokeObjectURL(url), 0);
  return saved ?? Promise.resolve(null);
}

/** A saved file's path as a message says it: its name, then the folder it went to. */
export function savedFileText(path: string): string {
  const cut = path.lastIndexOf("/");
  return cut < 0 ? path : `${path.slice(cut + 1)} in ${path.slice(0, cut) || "/"}`;
}
