import { afterEach, describe, expect, it } from "vitest";
import { isNativeDesktop, type OstrelBridge } from "./bridge";

function bridge(invoke: OstrelBridge["invoke"]): OstrelBridge {
  return {
    invoke,
    dialog: { open: async () => null },
    scaleFactor: async () => 1,
    onFileDrop: () => () => {},
    onCloseAsked: () => () => {},
  };
}

const globals = globalThis as { window?: unknown };

afterEach(() => {
  delete globals.window;
});

describe("isNativeDesktop", () => {
  it.each([
    ["no window at all", undefined, false],
    ["a window without the bridge", {}, false],
    ["a bridge without invoke", { __OSTREL__: { dialog: {} } }, false],
    ["the bridge object", { __OSTREL__: bridge(async () => null) }, true],
  ])("%s", (_case, window, expected) => {
    if (window !== undefined) globals.window = window;
    expect(isNativeDesktop()).toBe(expected);
  });
});
