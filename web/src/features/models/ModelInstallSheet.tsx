// The install sheet: the runtime's review of a model, its usage terms and hardware warning to
// accept, then the pull's live progress. It cannot be closed while the pull is going.

import { useMemo, useState } from "react";
import { AlertTriangle, CheckCircle2, Cpu, Loader2 } from "lucide-react";
import {
  formatBytes,
  installAction,
  pullBusy,
  pullFraction,
  pullTitle,
  summarizeModelPreflight,
  type InstallChoices,
  type ModelPreflightSummary,
} from "../../model/model-install";
import type { CommandDocument, ModelPull } from "../../model/records";
import { ModalDialog } from "../../ui/ModalDialog";
import "./models.css";

export interface ModelInstallSheetProps {
  model: string;
  preflight: CommandDocument | null;
  preflightError: string | null;
  pull: ModelPull | null;
  starting: boolean;
  onConfirm(choices: InstallChoices): void;
  onClose(): void;
}

export function ModelInstallSheet({ model, preflight, preflightError, pull, starting, onConfirm, onClose }: ModelInstallSheetProps) {
  const [choices, setChoices] = useState<InstallChoices>({ acceptLicense: false, allowUnsupported: false });
  const summary = useMemo(() => (preflight === null ? null : summarizeModelPreflight(model, preflight)), [model, preflight]);
  const busy = pullBusy(pull);
  const final = pull !== null && !busy;
  const action = installAction(model, preflightError !== null ? null : summary, starting, choices);

  const footer = final ? (
    <>
      {pull.state === "failed" && (
        <button type="button" className="secondary-button" onClick={() => onConfirm(choices)}>
          Try again
        </button>
      )}
      <button type="button" className="primary-button" onClick={onClose}>
        Done
      </button>
    </>
  ) : busy ? (
    <p className="model-sheet-hint">Wait for the installation to finish.</p>
  ) : (
    <>
      <button type="button" className="secondary-button" disabled={starting} onClick={onClose}>
        Cancel
      </button>
      <button type="button" className="primary-button" disabled={!action.enabled} title={action.hint} onClick={() => onConfirm(choices)}>
        {starting && <Loader2 size={14} aria-hidden="true" className="spin" />}
        Install
      </button>
    </>
  );

  return (
    <ModalDialog
      className="model-sheet"
      heading={
        <span className="model-sheet-heading">
          <Cpu size={18} aria-hidden="true" />
          <span>
            <span className="model-sheet-model">{model}</span>
            <span className="model-sheet-scope">Install on this machine</span>
          </span>
        </span>
      }
      closeLabel="Close model installation"
      closable={!busy}
      closeOnOutsideClick
      onClose={onClose}
      footer={footer}
    >
      {pull !== null ? (
        <PullProgress pull={pull} />
      ) : preflightError !== null ? (
        <p className="model-sheet-blocker">{preflightError}</p>
      ) : summary === null ? (
        <p className="model-sheet-checking" role="status">
          <Loader2 size={16} aria-hidden="true" className="spin" />
          Checking {model}
        </p>
      ) : (
        <Review summary={summary} choices={choices} onChoices={setChoices} />
      )}
    </ModalDialog>
  );
}

function Review({ summary, choices, onChoices }: { summary: ModelPreflightSummary; choices: InstallChoices; onChoices(choices: InstallChoices): void }) {
  const download = formatBytes(summary.downloadBytes);
  const free = formatBytes(summary.availableBytes);
  return (
    <div className="model-sheet-review">
      {summary.summary !== null && <p>{summary.summary}</p>}
      {summary.installed && <p>Model installed.</p>}
      {(download !== null || free !== null) && (
        <ul className="model-sheet-facts">
          {download !== null && <li>{download} download</li>}
          {free !== null && <li>{free} free</li>}
        </ul>
      )}
      {summary.blockers.map((line, index) => (
        <p key={`b${index}`} className="model-sheet-blocker">
          {line}
        </p>
      ))}
      {summary.notes.map((line, index) => (
        <p key={`n${index}`} className="model-sheet-note">
          {line}
        </p>
      ))}
      {summary.usageTerms.length > 0 && (
        <label className="model-sheet-check">
          <input type="checkbox" checked={choices.acceptLicense} onChange={(event) => onChoices({ ...choices, acceptLicense: event.target.checked })} />
          <span>I accept the model’s usage terms: {summary.usageTerms.join("; ")}</span>
        </label>
      )}
      {!summary.supported && (
        <label className="model-sheet-check">
          <input type="checkbox" checked={choices.allowUnsupported} onChange={(event) => onChoices({ ...choices, allowUnsupported: event.target.checked })} />
          <span>Install this model even though it is not verified for this hardware.</span>
        </label>
      )}
    </div>
  );
}

const MIN_BAR = 0.03;

function PullProgress({ pull }: { pull: ModelPull }) {
  const final = !pullBusy(pull);
  const fraction = pullFraction(pull.received_bytes, pull.total_bytes, pull.percent);
  const bytes =
    !final && pull.total_bytes !== null && pull.total_bytes !== 0 && pull.received_bytes !== null
      ? `${formatBytes(pull.received_bytes)} / ${formatBytes(pull.total_bytes)}`
      : pull.detail;
  const icon =
    pull.state === "installed" ? (
      <CheckCircle2 size={18} aria-hidden="true" />
    ) : pull.state === "failed" ? (
      <AlertTriangle size={18} aria-hidden="true" />
    ) : (
      <Loader2 size={18} aria-hidden="true" className="spin" />
    );
  return (
    <div className={`model-pull model-pull-${pull.state}`} role="status">
      <div className="model-pull-title">
        {icon}
        <strong>{pullTitle(pull.state)}</strong>
        {!final && fraction !== null && <span className="model-pull-percent">{Math.round(fraction * 100)}%</span>}
      </div>
      {!final && (
        <div className={`model-pull-bar${fraction === null ? " indeterminate" : ""}`} aria-hidden="true">
          <span style={fraction === null ? undefined : { width: `${Math.max(MIN_BAR, fraction) * 100}%` }} />
        </div>
      )}
      {bytes !== null && <p className="model-pull-detail">{bytes}</p>}
    </div>
  );
}
