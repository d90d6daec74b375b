import { afterEach, describe, expect, it } from "vitest";
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { useState } from "react";
import { NumberBox } from "./NumberBox";

// An owner that writes a fallback for an emptied box, as the inspector's "Attempts" does.
function WithFallback({ fallback }: { fallback: number }) {
  const [value, setValue] = useState<number | undefined>(3);
  return <NumberBox ariaLabel="Attempts" value={value ?? fallback} onText={(text) => setValue(text === "" ? undefined : Number(text))} />;
}

afterEach(cleanup);

describe("NumberBox", () => {
  it("keeps an emptied box empty while it has focus, and shows the value once left", () => {
    render(<WithFallback fallback={1} />);
    const box = screen.getByRole("spinbutton", { name: "Attempts" }) as HTMLInputElement;
    fireEvent.focus(box);
    fireEvent.change(box, { target: { value: "" } });
    expect(box.value).toBe("");
    fireEvent.change(box, { target: { value: "5" } });
    expect(box.value).toBe("5");
    fireEvent.change(box, { target: { value: "" } });
    fireEvent.blur(box);
    expect(box.value).toBe("1");
  });
});
