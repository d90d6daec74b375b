import { FileJson } from "lucide-react";
import { useOperations, useWorkspace } from "../../state/WorkspaceContext";
import { ModalDialog } from "../../ui/ModalDialog";
import { projectDate, templateHeading } from "../../model/projects";
import { TemplateForm } from "./TemplateForm";
import "./projects.css";

function DialogButtons({ submit, onCancel }: { submit: string; onCancel(): void }) {
  return (
    <>
      <button type="button" className="secondary-button" onClick={onCancel}>
        Cancel
      </button>
      <button type="submit" className="primary-button">
        {submit}
      </button>
    </>
  );
}

export function SaveDialog() {
  const ops = useOperations();
  const savePath = useWorkspace((state) => state.savePath);
  return (
    <ModalDialog
      heading="Save workflow"
      closeLabel="Close save dialog"
      onClose={ops.frame.closeDialog}
      onSubmit={() => void ops.projects.submitSaveDialog()}
      footer={<DialogButtons submit="Save" onCancel={ops.frame.closeDialog} />}
    >
      <label className="dialog-field">
        <span>Project path</span>
        <input type="text" value={savePath} spellCheck={false} onChange={(event) => ops.projects.setSavePath(event.target.value)} />
      </label>
    </ModalDialog>
  );
}

export function OpenDialog() {
  const ops = useOperations();
  const projects = useWorkspace((state) => state.projects);
  return (
    <ModalDialog heading="Open workflow" closeLabel="Close open dialog" onClose={ops.frame.closeDialog}>
      {projects.length === 0 ? (
        <p className="dialog-note">No saved projects</p>
      ) : (
        <ul className="project-list">
          {projects.map((project) => (
            <li key={project.path}>
              <button type="button" className="project-row" onClick={() => void ops.projects.loadProject(project.path)}>
                <FileJson size={16} aria-hidden="true" />
                <span className="project-row-text">
                  <span className="project-row-name">{project.name}</span>
                  <span className="project-row-path">{project.path}</span>
                </span>
                <time className="project-row-date" dateTime={project.modified_at}>
                  {projectDate(project.modified_at)}
                </time>
              </button>
            </li>
          ))}
        </ul>
      )}
    </ModalDialog>
  );
}

export function TemplateDialog() {
  const ops = useOperations();
  const draft = useWorkspace((state) => state.templateDraft);
  if (!draft) return null;
  return (
    <ModalDialog
      heading={templateHeading(draft.graph)}
      closeLabel="Close template dialog"
      onClose={ops.frame.closeDialog}
      onSubmit={ops.projects.applyTemplate}
      footer={<DialogButtons submit="Create workflow" onCancel={ops.frame.closeDialog} />}
      className="template-dialog"
    >
      <TemplateForm graph={draft.graph} values={draft.inputs} onChange={ops.projects.setTemplateInputs} />
    </ModalDialog>
  );
}

export function PublishDialog() {
  const ops = useOperations();
  const draft = useWorkspace((state) => state.publishDraft);
  const field = (member: keyof typeof draft) => ({
    value: draft[member],
    onChange: (event: { target: { value: string } }) => ops.projects.setPublishDraft({ ...draft, [member]: event.target.value }),
  });
  return (
    <ModalDialog
      heading="Publish workflow template"
      closeLabel="Close publish dialog"
      onClose={ops.frame.closeDialog}
      onSubmit={() => void ops.projects.publishTemplate()}
      footer={<DialogButtons submit="Publish" onCancel={ops.frame.closeDialog} />}
    >
      <label className="dialog-field">
        <span>Template ID</span>
        <input type="text" spellCheck={false} {...field("template_id")} />
      </label>
      <label className="dialog-field">
        <span>Title</span>
        <input type="text" {...field("title")} />
      </label>
      <label className="dialog-field">
        <span>Description</span>
        <textarea rows={4} {...field("description")} />
      </label>
      <label className="dialog-field">
        <span>Tags</span>
        <input type="text" {...field("tags")} />
      </label>
    </ModalDialog>
  );
}

export function ComfyImportDialog() {
  const ops = useOperations();
  const model = useWorkspace((state) => state.comfyModel);
  const report = useWorkspace((state) => state.comfyReport);
  return (
    <ModalDialog
      heading="Import ComfyUI workflow"
      closeLabel="Close import dialog"
      onClose={ops.frame.closeDialog}
      onSubmit={() => void ops.projects.importComfy()}
      footer={<DialogButtons submit="Import" onCancel={ops.frame.closeDialog} />}
      className="comfy-dialog"
    >
      <label className="dialog-field">
        <span>Managed model ID</span>
        <input type="text" spellCheck={false} value={model} onChange={(event) => ops.projects.setComfyModel(event.target.value)} />
      </label>
      <pre className="comfy-report" aria-label="Inspection report">
        {JSON.stringify(report, null, 2)}
      </pre>
    </ModalDialog>
  );
}
