// Operations that other parts of the workspace add as they are built. Until one exists the
// controls that call it are shown disabled; each part adds its operation to `ops` and removes
// its line here.


export interface LaterOperations {
  // Runs.
  /** `keepView`: the App view starts runs without leaving itself; `target`: switch to it and run there. */
  runGraph(options?: { keepView?: boolean; target?: string }): void;
  refreshRuns(): void;
}
