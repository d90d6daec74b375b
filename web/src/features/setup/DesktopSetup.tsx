import { useId, useState, type FormEvent, type ReactNode } from "react";
import { Check, FolderOpen, TriangleAlert, X } from "lucide-react";
import "./setup.css";
import type { DesktopCommandStatus, DesktopConfiguration, DesktopStatus } from "../../backend/replies";
import type { Host, OpenDialogOptions } from "../../host/bridge";
import { useHost } from "../../host/HostContext";

export interface DesktopSetupProps {
  status: DesktopStatus;
  settings?: boolean;
  saving: boolean;
  error: string | null;
  onSave: (configuration: DesktopConfiguration) => void;
  onCancel?: () => void;
  tools?: ReactNode;
}

interface FieldTexts {
  workspace: string;
  vornRun: string;
  workflowTools: string;
}

function fieldTexts(status: DesktopStatus): FieldTexts {
  return {
    workspace: status.workspace,
    vornRun: status.vorn_run.path ?? "",
    workflowTools: status.workflow_tools.path ?? "",
  };
}

async function choosePath(host: Host, options: OpenDialogOptions): Promise<string | null> {
  try {
    return await host.dialog.open(options);
  } catch {
    // A dialog that cannot open leaves the field as it was, like a dismissed one.
    return null;
  }
}

/** The setup form; the same form is the desktop settings once onboarding is complete. */
export function DesktopSetup({ status, settings = false, saving, error, onSave, onCancel, tools }: DesktopSetupProps) {
  const host = useHost();
  const [texts, setTexts] = useState<FieldTexts>(() => fieldTexts(status));
  // Every new status (a save, "Find tools", a plugin installation) refills the fields.
  const [shownStatus, setShownStatus] = useState(status);
  if (shownStatus !== status) {
    setShownStatus(status);
    setTexts(fieldTexts(status));
  }

  const change = (field: keyof FieldTexts) => (value: string) => setTexts((current) => ({ ...current, [field]: value }));
  const choose = (field: keyof FieldTexts, options: OpenDialogOptions) => async () => {
    const chosen = await choosePath(host, options);
    if (chosen !== null) change(field)(chosen);
  };

  const canSubmit = !saving && texts.workspace.trim() !== "" && texts.vornRun.trim() !== "";
  const submit = (event: FormEvent) => {
    event.preventDefault();
    if (!canSubmit) return;
    onSave({
      workspace: texts.workspace.trim(),
      vorn_run_command: texts.vornRun.trim(),
      workflow_tools_command: texts.workflowTools.trim(),
      onboarding_complete: true,
    });
  };

  const submitLabel = saving ? "Checking configuration" : settings ? "Save settings" : "Open Graph Ostrel";

  return (
    <main className="setup">
      <form className="setup-card" onSubmit={submit} noValidate>
        <header className="setup-header">
          <div>
            <p className="setup-eyebrow">Vorn Graph Ostrel {status.app_version}</p>
            <h1>{settings ? "Desktop settings" : "Set up Graph Ostrel"}</h1>
            <p className="setup-lede">
              {settings
                ? "Choose a workspace folder and the command-line tools that Graph Ostrel uses."
                : `Graph Ostrel runs on ${status.platform} ${status.architecture}. Your workspace stores workflows and run records on this computer.`}
            </p>
          </div>
          {onCancel && (
            <button type="button" className="icon-button" title="Close settings" aria-label="Close settings" onClick={onCancel}>
              <X size={18} aria-hidden="true" />
            </button>
          )}
        </header>

        <PathField
          label="Workspace"
          description="Projects, editor settings, and run records"
          value={texts.workspace}
          onChange={change("workspace")}
          onChoose={choose("workspace", { title: "Choose a Graph Ostrel workspace", directory: true })}
        />
        <PathField
          label="vorn.run"
          description="Required to validate and run workflows"
          placeholder="Select the vorn.run executable"
          value={texts.vornRun}
          onChange={change("vornRun")}
          onChoose={choose("vornRun", { title: "Choose the vorn.run executable", directory: false })}
          program={status.vorn_run}
        />
        <PathField
          label="Workflow tools"
          description="Optional support for templates, programs, and ComfyUI import"
          placeholder="Optional vorn-dataset-tools executable"
          optional
          value={texts.workflowTools}
          onChange={change("workflowTools")}
          onChoose={choose("workflowTools", { title: "Choose workflow tools", directory: false })}
          program={status.workflow_tools}
        />

        {error && (
          <div className="setup-alert" role="alert">
            <TriangleAlert size={16} aria-hidden="true" />
            <span>{error}</span>
          </div>
        )}

        {tools}

        <footer className="setup-footer">
          <div>
            <strong>Local workspace</strong>
            <p>Graph Ostrel uses the vorn.run command-line tools. Workflows store secret reference names, not secret values.</p>
          </div>
          <button type="submit" className="primary-button" disabled={!canSubmit}>
            {submitLabel}
          </button>
        </footer>
      </form>
    </main>
  );
}

interface PathFieldProps {
  label: string;
  description: string;
  placeholder?: string;
  optional?: boolean;
  value: string;
  onChange: (value: string) => void;
  onChoose: () => void;
  program?: DesktopCommandStatus;
}

function PathField({ label, description, placeholder, optional, value, onChange, onChoose, program }: PathFieldProps) {
  const id = useId();
  // The mark vouches only for the exact path the backend checked.
  const verified = program !== undefined && program.available && program.path === value;
  return (
    <div className="setup-field" role="group" aria-labelledby={`${id}-label`}>
      <div className="setup-field-head">
        <label id={`${id}-label`} htmlFor={`${id}-input`}>
          {label}
        </label>
        {optional && <span className="setup-optional">Optional</span>}
      </div>
      <p className="setup-field-description" id={`${id}-description`}>
        {description}
      </p>
      <div className="setup-field-row">
        <input
          id={`${id}-input`}
          type="text"
          spellCheck={false}
          autoComplete="off"
          placeholder={placeholder}
          aria-describedby={`${id}-description`}
          value={value}
          onChange={(event) => onChange(event.target.value)}
        />
        <button type="button" className="secondary-button" onClick={onChoose}>
          <FolderOpen size={16} aria-hidden="true" />
          Choose
        </button>
      </div>
      {verified && (
        <p className="setup-version-mark">
          <Check size={14} aria-hidden="true" />
          <span>{program.version}</span>
        </p>
      )}
    </div>
  );
}
