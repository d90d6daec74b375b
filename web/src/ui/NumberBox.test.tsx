import { afterEach, describe, expect, it } from "vitest";
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { useState } from "react";
import { NumberBox } from "./NumberBox";

// An owner that writes a fallback for an emptied box, as the inspector's "Attempts" does, and can
// put back an earlier value from outside, as undo does.
function WithFallback({ fallback, initial }: { fallback: number; initial?: number }) {
  const [value, setValue] = useState<number | undefined>(initial);
  return (
    <>
      <NumberBox ariaLabel="Attempts" value={value ?? fallback} onText={(text) => setValue(text === "" ? undefined : Number(text))} />
      <button type="button" onClick={() => setValue(initial)}>
        Undo
      </button>
    </>
  );
}

afterEach(cleanup);

const box = () => screen.getByLabelText("Attempts") as HTMLInputElement;

describe("NumberBox", () => {
  it("keeps an emptied box empty while it has focus, and shows the value once left", () => {
    render(<WithFallback fallback={1} initial={3} />);
    fireEvent.focus(box());
    fireEvent.change(box(), { target: { value: "" } });
    expect(box().value).toBe("");
    fireEvent.change(box(), { target: { value: "5" } });
    expect(box().value).toBe("5");
    fireEvent.change(box(), { target: { value: "" } });
    fireEvent.blur(box());
    expect(box().value).toBe("1");
  });

  // Each typed text is left, then the owner's value is put back from outside.
  it.each([
    { name: "the fallback comes back", initial: undefined, typed: "3", undone: "1" },
    { name: "a set value comes back", initial: 4, typed: "3", undone: "4" },
    { name: "an emptied box", initial: 4, typed: "", undone: "4" },
  ])("shows the owner's value once left and changed from outside: $name", ({ initial, typed, undone }) => {
    render(<WithFallback fallback={1} initial={initial} />);
    fireEvent.focus(box());
    fireEvent.change(box(), { target: { value: typed } });
    fireEvent.blur(box());
    fireEvent.click(screen.getByText("Undo"));
    expect(box().value).toBe(undone);
    // Typing the same text again is a change again.
    fireEvent.focus(box());
    fireEvent.change(box(), { target: { value: "3" } });
    fireEvent.blur(box());
    expect(box().value).toBe("3");
  });
});
