// When an output preview whose bytes are not there yet tries again: the runtime may still be
// writing the file, so a failed load is retried every 2 seconds, at most 8 times.

export const ARTIFACT_RETRY_MS = 2000;
export const ARTIFACT_RETRY_LIMIT = 8;

/** The wait before the next attempt after `failures` failed loads in a row, or none: give up. */
export function artifactRetryDelay(failures: number): number | null {
  return failures >= 1 && failures <= ARTIFACT_RETRY_LIMIT ? ARTIFACT_RETRY_MS : null;
}
