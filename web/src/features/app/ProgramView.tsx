// The program view: the document's workflow program, its modules and steps, and its compilation
// into a graph. Every change is one commit of the document.

import { useState } from "react";
import { Trash2 } from "lucide-react";
import type { WorkflowProgramStep } from "../../model/documents";
import { parseJsonValue, type JsonValue } from "../../model/json";
import { BRANCH_MODES, stepBranchMode, type BranchMode } from "../../model/program";
import { useOperations, useWorkspace } from "../../state/WorkspaceContext";
import { IconButton } from "../../ui/IconButton";
import { Switch } from "../inspectors/controls";
import "./app.css";

export function ProgramView() {
  const ops = useOperations();
  const program = useWorkspace((state) => state.history.present.program);
  const hasNodes = useWorkspace((state) => state.history.present.graph.nodes.length > 0);
  const hasSelection = useWorkspace((state) => state.selectedNodeIds.length > 0);
  const busy = useWorkspace((state) => state.busy !== null);

  if (!program) {
    return (
      <section className="program-view" role="region" aria-label="Program">
        <div className="program-empty">
          <h2>No workflow program</h2>
          <button type="button" className="primary-button" disabled={!hasNodes} onClick={ops.program.createProgram}>
            Create from workflow
          </button>
        </div>
      </section>
    );
  }

  const modules = Object.entries(program.modules);
  return (
    <section className="program-view" role="region" aria-label="Program">
      <div className="program-toolbar">
        <label className="app-setting">
          <span>Program name</span>
          <input type="text" value={program.name} onChange={(event) => ops.program.setProgramName(event.target.value)} />
        </label>
        <button
          type="button"
          className="secondary-button"
          disabled={!hasSelection}
          onClick={ops.program.addProgramModule}
        >
          Create module from selection
        </button>
        <button type="button" className="primary-button" disabled={busy || program.steps.length === 0} onClick={() => void ops.projects.compileProgram()}>
          Compile workflow
        </button>
      </div>
      <div className="program-lanes">
        <section className="program-lane" aria-label="Modules">
          <h3>
            Modules <span className="program-count">{modules.length}</span>
          </h3>
          {modules.map(([id, module]) => (
            <div key={id} className="program-row">
              <div className="program-row-head">
                <code>{id}</code>
                <button type="button" className="secondary-button" onClick={() => ops.program.addProgramStep(id)}>
                  Add step
                </button>
              </div>
              <p className="program-facts">
                {module.nodes.length} nodes · {module.parameters.length} parameters · {Object.keys(module.outputs).length} outputs
              </p>
              {module.parameters.length > 0 && <p className="program-parameters">{module.parameters.join(", ")}</p>}
            </div>
          ))}
        </section>
        <section className="program-lane" aria-label="Program steps">
          <h3>
            Program steps <span className="program-count">{program.steps.length}</span>
          </h3>
          {program.steps.map((step, index) => (
            <StepRow
              key={`${index}:${step.id}`}
              step={step}
              index={index}
              parameters={Object.prototype.hasOwnProperty.call(program.modules, step.module) ? program.modules[step.module]!.parameters : []}
            />
          ))}
        </section>
      </div>
    </section>
  );
}

interface StepRowProps {
  step: WorkflowProgramStep;
  index: number;
  parameters: readonly string[];
}

function StepRow({ step, index, parameters }: StepRowProps) {
  const ops = useOperations();
  const mode = stepBranchMode(step);
  return (
    <div className="program-row" role="group" aria-label={`Step ${step.id}`}>
      <div className="program-row-head">
        <code>{step.id}</code>
        <span className="program-module">{step.module}</span>
        {step.map && <span className="program-badge">map</span>}
        {mode !== "always" && <span className="program-badge">{mode}</span>}
        <IconButton title="Delete step" icon={<Trash2 size={14} aria-hidden="true" />} onClick={() => ops.program.removeProgramStep(index)} />
      </div>
      <div className="program-step-fields">
        <label className="app-setting">
          <span>Branch</span>
          <select value={mode} onChange={(event) => ops.program.setStepBranch(index, event.target.value as BranchMode)}>
            {BRANCH_MODES.map((entry) => (
              <option key={entry} value={entry}>
                {entry}
              </option>
            ))}
          </select>
        </label>
        {mode === "expression" && <JsonField label="Condition" value={step.when ?? null} onChange={(when) => ops.program.setStepCondition(index, when)} />}
        <div className="app-setting">
          <span>Map</span>
          <Switch label="Map" checked={step.map !== undefined} onChange={(on) => ops.program.setStepMap(index, on)} />
        </div>
        {step.map && (
          <>
            <label className="app-setting">
              <span>Item</span>
              <input type="text" value={step.map.item} onChange={(event) => ops.program.setStepMapItem(index, event.target.value)} />
            </label>
            <JsonField label="Values" value={step.map.values} onChange={(values) => ops.program.setStepMapValues(index, values)} />
          </>
        )}
        {parameters.map((name) => (
          <JsonField
            key={name}
            label={name}
            value={Object.prototype.hasOwnProperty.call(step.arguments, name) ? step.arguments[name]! : null}
            onChange={(value) => ops.program.setStepArgument(index, name, value)}
          />
        ))}
      </div>
    </div>
  );
}

/** One line of JSON: what is typed stays; text that parses is committed at once. */
function JsonField({ label, value, onChange }: { label: string; value: JsonValue; onChange(value: JsonValue): void }) {
  const shown = JSON.stringify(value);
  // The typed text, kept while the document still holds the value it was typed against.
  const [typed, setTyped] = useState<{ text: string; against: string } | null>(null);
  // Only text that does not parse is kept, so kept text is invalid text.
  const invalid = typed !== null && typed.against === shown;
  const text = invalid ? typed.text : shown;
  return (
    <label className="app-setting">
      <span>{label}</span>
      <input
        type="text"
        className="program-json"
        aria-invalid={invalid}
        spellCheck={false}
        value={text}
        onChange={(event) => {
          const next = event.target.value;
          let parsed: JsonValue;
          try {
            parsed = parseJsonValue(next, "program JSON");
          } catch {
            setTyped({ text: next, against: shown });
            return;
          }
          setTyped(null);
          onChange(parsed);
        }}
      />
    </label>
  );
}
