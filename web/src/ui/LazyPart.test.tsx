import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { cleanup, render, screen } from "@testing-library/react";
import { Component, type ReactNode } from "react";
import { LazyPart, lazyPart } from "./LazyPart";

// React reports each error a boundary caught; the cases below cause them on purpose.
beforeEach(() => void vi.spyOn(console, "error").mockImplementation(() => {}));
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

// Stands for the page: what reaches it is what an uncaught error would blank.
class Page extends Component<{ children: ReactNode }, { error: string | null }> {
  state = { error: null as string | null };
  static getDerivedStateFromError(error: unknown) {
    return { error: String(error) };
  }
  render() {
    return this.state.error === null ? this.props.children : <p>page failed: {this.state.error}</p>;
  }
}

describe("LazyPart", () => {
  it("shows a loading line until the part's code arrives, then the part", async () => {
    let arrive: (component: () => ReactNode) => void = () => {};
    const Part = lazyPart(() => new Promise<() => ReactNode>((resolve) => (arrive = resolve)));
    render(
      <LazyPart name="Runs">
        <Part />
      </LazyPart>,
    );
    expect(screen.getByRole("status").textContent).toBe("Loading Runs");
    arrive(() => <h2>Runs list</h2>);
    expect(await screen.findByRole("heading", { name: "Runs list" })).toBeTruthy();
    expect(screen.queryByRole("status")).toBeNull();
  });

  it.each([
    ["a file the program does not have", new TypeError("Importing a module script failed."), "Runs could not be loaded: Importing a module script failed."],
    ["a refusal as text", "Not found", "Runs could not be loaded: Not found"],
  ])("shows a failed load on screen: %s", async (_case, failure, text) => {
    const Part = lazyPart<object>(() => Promise.reject(failure));
    render(
      <Page>
        <LazyPart name="Runs">
          <Part />
        </LazyPart>
      </Page>,
    );
    expect((await screen.findByRole("alert")).textContent).toBe(text);
  });

  it("shows a failed load its own way when told", async () => {
    const Part = lazyPart<object>(() => Promise.reject(new Error("gone")));
    render(
      <LazyPart name="Model installation" loading={null} failed={(message) => <p role="alert">sheet: {message}</p>}>
        <Part />
      </LazyPart>,
    );
    expect((await screen.findByRole("alert")).textContent).toBe("sheet: gone");
  });

  it("leaves a render error of the loaded part to the page, as without it", async () => {
    const Broken = () => {
      throw new Error("render failed");
    };
    const Part = lazyPart(() => Promise.resolve(Broken));
    render(
      <Page>
        <LazyPart name="Runs">
          <Part />
        </LazyPart>
      </Page>,
    );
    expect(await screen.findByText("page failed: Error: render failed")).toBeTruthy();
    expect(screen.queryByRole("alert")).toBeNull();
  });
});
