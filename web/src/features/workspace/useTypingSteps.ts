import { useEffect } from "react";
import type { WorkspaceOperations } from "../../state/workspace";

// Fields whose input events are typing (text, numbers, a slider's drag). React reads checkboxes
// and radios from clicks and selects from change events, so their edits stay a step each.
const typedInto = (target: EventTarget | null): boolean =>
  target instanceof HTMLTextAreaElement || (target instanceof HTMLInputElement && target.type !== "checkbox" && target.type !== "radio");

/**
 * Tells the document history which field an edit was typed into, so that the keys of one field
 * in a row are one undo step. A field's change handlers commit while its input event is being
 * dispatched; each focus of a field counts as a field of its own, so leaving it ends the step.
 */
export function useTypingSteps(ops: WorkspaceOperations): void {
  useEffect(() => {
    let focuses = 0;
    let focused: EventTarget | null = null;
    let typing: { event: Event; field: string } | null = null;
    const onFocusIn = (event: FocusEvent) => {
      focuses += 1;
      focused = event.target;
    };
    const onInput = (event: Event) => {
      typing = event.target === focused && typedInto(event.target) ? { event, field: `focus-${focuses}` } : null;
    };
    window.addEventListener("focusin", onFocusIn, true);
    window.addEventListener("input", onInput, true);
    // An event's phase goes back to none once it has been dispatched: a commit made later (a
    // timer, a click) is no typing, whatever stopped the event on its way.
    const stop = ops.document.setTypingSource(() => (typing !== null && typing.event.eventPhase !== Event.NONE ? typing.field : null));
    return () => {
      stop();
      window.removeEventListener("focusin", onFocusIn, true);
      window.removeEventListener("input", onInput, true);
    };
  }, [ops]);
}
