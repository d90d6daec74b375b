// Operations that other parts of the workspace add as they are built. Until one exists the
// controls that call it are shown disabled; each part adds its operation to `ops` and removes
// its line here.


export interface LaterOperations {
  // Runs.
  runGraph(): void;
  refreshRuns(): void;
}
