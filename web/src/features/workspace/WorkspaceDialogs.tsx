import { useOperations, useWorkspace } from "../../state/WorkspaceContext";
import { ModalDialog } from "../../ui/ModalDialog";
import { ComfyImportDialog, OpenDialog, PublishDialog, SaveDialog, TemplateDialog } from "../projects/ProjectDialogs";

/** The modal dialog the workspace has open, if any. */
export function WorkspaceDialogs() {
  const dialog = useWorkspace((state) => state.dialog);
  switch (dialog) {
    case "preset":
      return <PresetDialog />;
    case "save":
      return <SaveDialog />;
    case "open":
      return <OpenDialog />;
    case "template":
      return <TemplateDialog />;
    case "publish":
      return <PublishDialog />;
    case "comfy":
      return <ComfyImportDialog />;
    default:
      return null;
  }
}

export const PRESET_NAME_LIMIT = 80;

function PresetDialog() {
  const ops = useOperations();
  const name = useWorkspace((state) => state.presetName);
  const save = ops.editing.saveReusablePreset;
  return (
    <ModalDialog
      heading="Save reusable preset"
      closeLabel="Close preset dialog"
      onClose={ops.frame.closeDialog}
      onSubmit={save}
      footer={
        <>
          <button type="button" className="secondary-button" onClick={ops.frame.closeDialog}>
            Cancel
          </button>
          <button type="submit" className="primary-button">
            Save preset
          </button>
        </>
      }
    >
      <label className="dialog-field">
        <span>Name</span>
        <input
          type="text"
          value={name}
          maxLength={PRESET_NAME_LIMIT}
          required
          onChange={(event) => ops.frame.setPresetName(event.target.value)}
        />
      </label>
      <p className="dialog-note">Selected nodes and their internal connections can be reused in another workflow.</p>
    </ModalDialog>
  );
}
