import { createContext, useContext, useMemo, useRef, type ChangeEvent, type ReactNode } from "react";
import { useOperations } from "../../state/WorkspaceContext";

export interface FilePickerOpeners {
  /** Opens the project file picker. */
  projectFile(): void;
  /** Opens the Comfy workflow picker. */
  comfyFile(): void;
}

const FilePickerContext = createContext<FilePickerOpeners>({ projectFile: () => {}, comfyFile: () => {} });

export function useFilePickers(): FilePickerOpeners {
  return useContext(FilePickerContext);
}

// Each picker takes the first chosen file and is reset at once, so the same file can be chosen again.
function takeFile(event: ChangeEvent<HTMLInputElement>, use: (file: File) => Promise<void>) {
  const file = event.target.files?.[0];
  event.target.value = "";
  if (file) void use(file);
}

/** The two hidden file inputs of the frame, opened by the toolbar, the palette and the library. */
export function FilePickers({ children }: { children: ReactNode }) {
  const ops = useOperations();
  const project = useRef<HTMLInputElement>(null);
  const comfy = useRef<HTMLInputElement>(null);
  const { importProjectFile, chooseComfyWorkflow } = ops.projects;

  const openers = useMemo<FilePickerOpeners>(
    () => ({ projectFile: () => project.current?.click(), comfyFile: () => comfy.current?.click() }),
    [],
  );

  return (
    <FilePickerContext.Provider value={openers}>
      {children}
      <input
        ref={project}
        type="file"
        hidden
        aria-label="Import project file"
        accept="application/json,.vorngraph.json,.json"
        onChange={(event) => takeFile(event, importProjectFile)}
      />
      <input
        ref={comfy}
        type="file"
        hidden
        aria-label="Import ComfyUI workflow"
        accept="application/json,.json"
        onChange={(event) => takeFile(event, chooseComfyWorkflow)}
      />
    </FilePickerContext.Provider>
  );
}
