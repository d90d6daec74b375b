// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { FLOW_PROPERTY, flowOffset, startEdgeFlow } from "./edge-flow";

describe("flowOffset", () => {
  it.each([
    [0, "0px"],
    [224, "0px"],
    [225, "-3.25px"],
    [450, "-6.5px"],
    [675, "-9.75px"],
    [900, "0px"],
    [1125, "-3.25px"],
  ])("at %d ms the dashes stand %s along: one period of 13 every 0.9 s", (now, offset) => {
    expect(flowOffset(now)).toBe(offset);
  });
});

describe("startEdgeFlow", () => {
  let edges: HTMLElement;
  let visibility: DocumentVisibilityState;
  let focused: boolean;
  let reduced: { matches: boolean; listeners: Set<() => void> };

  beforeEach(() => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "performance"] });
    edges = document.createElement("div");
    visibility = "visible";
    focused = true;
    reduced = { matches: false, listeners: new Set() };
    vi.spyOn(document, "visibilityState", "get").mockImplementation(() => visibility);
    vi.spyOn(document, "hasFocus").mockImplementation(() => focused);
    window.matchMedia = ((query: string) => {
      expect(query).toBe("(prefers-reduced-motion: reduce)");
      return {
        get matches() {
          return reduced.matches;
        },
        addEventListener: (_type: string, listener: () => void) => reduced.listeners.add(listener),
        removeEventListener: (_type: string, listener: () => void) => reduced.listeners.delete(listener),
      };
    }) as unknown as typeof window.matchMedia;
  });
  afterEach(() => {
    vi.useRealTimers();
    vi.restoreAllMocks();
  });

  // The offsets seen a step apart over two cycles (from the middle of a step, where the flow was started early enough).
  const offsets = () => {
    const seen: string[] = [];
    for (let i = 0; i < 8; i += 1) {
      vi.advanceTimersByTime(225);
      seen.push(edges.style.getPropertyValue(FLOW_PROPERTY));
    }
    return seen;
  };
  const FLOWING = ["-3.25px", "-6.5px", "-9.75px", "0px", "-3.25px", "-6.5px", "-9.75px", "0px"];

  it("steps the dashes forward four times a cycle while the page is shown and focused", () => {
    const stop = startEdgeFlow(() => [edges]);
    expect(edges.style.getPropertyValue(FLOW_PROPERTY)).toBe("0px");
    vi.advanceTimersByTime(112);
    expect(offsets()).toEqual(FLOWING);
    stop();
    expect(new Set(offsets()).size).toBe(1);
  });

  it.each([
    ["the window loses the focus", () => window.dispatchEvent(new Event("blur")), () => window.dispatchEvent(new Event("focus"))],
    [
      "the page is hidden",
      () => {
        visibility = "hidden";
        document.dispatchEvent(new Event("visibilitychange"));
      },
      () => {
        visibility = "visible";
        document.dispatchEvent(new Event("visibilitychange"));
      },
    ],
    [
      "the system asks for reduced motion",
      () => {
        reduced.matches = true;
        reduced.listeners.forEach((listener) => listener());
      },
      () => {
        reduced.matches = false;
        reduced.listeners.forEach((listener) => listener());
      },
    ],
  ])("holds the dashes still while %s, and flows again after", (_case, pause, resume) => {
    const stop = startEdgeFlow(() => [edges]);
    vi.advanceTimersByTime(300);
    pause();
    const held = edges.style.getPropertyValue(FLOW_PROPERTY);
    expect(offsets()).toEqual(Array(8).fill(held));
    resume();
    expect(new Set(offsets()).size).toBe(4);
    stop();
  });

  it.each([
    ["a window without the focus", () => (focused = false)],
    ["a hidden page", () => (visibility = "hidden")],
    ["reduced motion", () => (reduced.matches = true)],
  ])("does not start the flow on %s", (_case, given) => {
    given();
    const stop = startEdgeFlow(() => [edges]);
    expect(offsets()).toEqual(Array(8).fill(""));
    stop();
    expect(reduced.listeners.size).toBe(0);
  });
});
