// A run as the backend answers it, for tests and benchmarks: any member can be given, of any
// shape, as an undecoded reply may carry.

import type { OstrelRun } from "../model/records";

export type RunFields = { [K in keyof OstrelRun]?: unknown };

export function runFixture(fields: RunFields = {}): OstrelRun {
  return {
    id: "0123abcd-4ef",
    executor: "local",
    run_directory: "/w/runs/greeting-0123abcd-4ef",
    state: "running",
    created_at: "2026-01-01T10:00:00+00:00",
    updated_at: "2026-01-01T10:00:00+00:00",
    exit_code: null,
    result: null,
    stderr: "",
    remote_reference: null,
    history: [],
    ...fields,
  } as OstrelRun;
}
