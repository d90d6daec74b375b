// A model pull as the backend reports it, for tests.

import type { ModelPull } from "../model/records";

export const modelPull = (state: ModelPull["state"], changes: Partial<ModelPull> = {}): ModelPull => ({
  model: "video-lite-v1",
  state,
  percent: null,
  received_bytes: null,
  total_bytes: null,
  detail: null,
  install_path: null,
  stderr: "",
  updated_at: "t",
  ...changes,
});
