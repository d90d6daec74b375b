// The library: the node catalog, the graph's inputs, the templates and the saved presets, in a
// side panel that collapses into a rail, or on its own as the narrow window's "catalog" view.

import { BookmarkPlus, FileInput, LayoutTemplate, PanelLeftClose, PanelLeftOpen, Plus, Search, Trash2, Upload, Workflow } from "lucide-react";
import { memo, useEffect, useMemo, useRef, useState, type DragEvent, type ReactNode, type RefObject } from "react";
import type { CatalogEntry } from "../../model/catalog";
import { categoryKey, categoryTitle, friendlyType } from "../../model/display";
import { BUILTIN_PROVIDER_ID, catalogKey, providerId } from "../../model/graph";
import type { OstrelMode } from "../../model/modes";
import type { SavedPreset } from "../../model/presets";
import { useOperations, useWorkspace } from "../../state/WorkspaceContext";
import { CategoryIcon } from "../../ui/CategoryIcon";
import { IconButton } from "../../ui/IconButton";
import { NetworkBadge } from "../../ui/NetworkBadge";
import { TabButton } from "../../ui/TabButton";
import { NODE_DRAG_TYPE, PRESET_DRAG_TYPE } from "../canvas/drops";
import { useFilePickers } from "../workspace/FilePickers";
import { catalogGroups, currentTab, filterCategories, libraryTabs, tabLabel, type CategoryFilter, type LibraryTab } from "./library";
import "./library.css";

const ICON = { size: 16, "aria-hidden": true } as const;
const TAB_ICONS: Record<LibraryTab, ReactNode> = {
  nodes: <Workflow {...ICON} />,
  inputs: <FileInput {...ICON} />,
  templates: <LayoutTemplate {...ICON} />,
  saved: <BookmarkPlus {...ICON} />,
};

const startDrag = (type: string, payload: string) => (event: DragEvent) => {
  event.dataTransfer.setData(type, payload);
  event.dataTransfer.effectAllowed = "copy";
};

/** The left column of the workspace. */
export function LibraryColumn() {
  const ops = useOperations();
  const collapsed = useWorkspace((state) => state.leftCollapsed);
  return (
    <aside className="side-panel library-column" aria-label="Library">
      <Library collapsed={collapsed} onCollapsedChange={ops.frame.setLeftCollapsed} />
    </aside>
  );
}

/** The narrow window's "catalog" view: the same library, never collapsed. */
export function LibraryView() {
  return (
    <section className="library-view" role="region" aria-label="Library">
      <Library collapsed={false} />
    </section>
  );
}

interface LibraryProps {
  collapsed: boolean;
  /** Absent where the library cannot collapse. */
  onCollapsedChange?(collapsed: boolean): void;
}

function Library({ collapsed, onCollapsedChange }: LibraryProps) {
  const mode = useWorkspace((state) => state.mode);
  const templateCount = useWorkspace((state) => state.templates.length);
  const [picked, setPicked] = useState<LibraryTab | null>(null);
  const [search, setSearch] = useState("");
  const [filter, setFilter] = useState<CategoryFilter>("all");
  const [focusSearch, setFocusSearch] = useState(false);
  const searchBox = useRef<HTMLInputElement>(null);
  const tab = currentTab(picked, mode, templateCount);

  useEffect(() => {
    if (!focusSearch || collapsed || tab !== "nodes") return;
    searchBox.current?.focus();
    setFocusSearch(false);
  }, [focusSearch, collapsed, tab]);

  const open = (next: LibraryTab) => {
    setPicked(next);
    onCollapsedChange?.(false);
  };

  if (collapsed) {
    return (
      <div className="panel-rail library-rail" role="toolbar" aria-label="Library" aria-orientation="vertical">
        <IconButton title="Expand library" icon={<PanelLeftOpen {...ICON} />} onClick={() => onCollapsedChange?.(false)} />
        <hr />
        <IconButton
          title="Search nodes"
          icon={<Search {...ICON} />}
          onClick={() => {
            open("nodes");
            setFocusSearch(true);
          }}
        />
        {libraryTabs(mode).map((each) => (
          <IconButton
            key={each}
            title={tabLabel(each)}
            label={`Open ${tabLabel(each)}`}
            aria-pressed={each === tab}
            className={each === tab ? "current" : undefined}
            icon={TAB_ICONS[each]}
            onClick={() => open(each)}
          />
        ))}
      </div>
    );
  }

  return (
    <div className={`library${mode === "easy" ? " easy" : ""}`}>
      <div className="library-intro">
        <p className="library-eyebrow">Workflow components</p>
        <h2>Node library</h2>
        <p>Add nodes to build your workflow.</p>
      </div>
      <div className="library-tabs">
        <div role="tablist" aria-label="Library sections">
          {libraryTabs(mode).map((each) => (
            <TabButton key={each} selected={each === tab} onSelect={() => setPicked(each)}>
              {tabLabel(each)}
            </TabButton>
          ))}
        </div>
        {onCollapsedChange && <IconButton title="Collapse library" icon={<PanelLeftClose {...ICON} />} onClick={() => onCollapsedChange(true)} />}
      </div>
      <div className="library-body">
        {tab === "nodes" ? (
          <NodesTab mode={mode} search={search} onSearch={setSearch} filter={filter} onFilter={setFilter} searchBox={searchBox} />
        ) : tab === "inputs" ? (
          <InputsTab mode={mode} />
        ) : tab === "templates" ? (
          <TemplatesTab mode={mode} />
        ) : (
          <SavedTab />
        )}
      </div>
    </div>
  );
}

interface NodesTabProps {
  mode: OstrelMode;
  search: string;
  onSearch(search: string): void;
  filter: CategoryFilter;
  onFilter(filter: CategoryFilter): void;
  searchBox: RefObject<HTMLInputElement | null>;
}

function NodesTab({ mode, search, onSearch, filter, onFilter, searchBox }: NodesTabProps) {
  const catalog = useWorkspace((state) => state.catalog);
  const groups = useMemo(() => catalogGroups(catalog, search, filter), [catalog, search, filter]);
  const categories = useMemo(() => filterCategories(catalog), [catalog]);
  return (
    <>
      <input
        ref={searchBox}
        type="search"
        className="library-search"
        placeholder="Search nodes"
        aria-label="Search nodes"
        value={search}
        onChange={(event) => onSearch(event.target.value)}
      />
      <div className="library-filters" role="group" aria-label="Filter nodes by category">
        <button type="button" aria-pressed={filter === "all"} onClick={() => onFilter("all")}>
          All nodes
        </button>
        {categories.map((category) => (
          <button key={category} type="button" aria-pressed={filter === category} onClick={() => onFilter(category)}>
            {categoryTitle(category)}
          </button>
        ))}
      </div>
      {catalog.length === 0 ? (
        <p className="library-empty">Catalog unavailable</p>
      ) : groups.length === 0 ? (
        <p className="library-empty">No matching nodes. Try another search or category.</p>
      ) : (
        groups.map((group) => (
          <section key={group.category} className="library-group" aria-label={group.title}>
            <h3>
              {group.title} <span className="library-count">{group.entries.length}</span>
            </h3>
            {group.entries.map((entry) => (
              <NodeItem key={catalogKey(entry)} entry={entry} mode={mode} />
            ))}
          </section>
        ))
      )}
    </>
  );
}

const NodeItem = memo(function NodeItem({ entry, mode }: { entry: CatalogEntry; mode: OstrelMode }) {
  const { addNode } = useOperations().editing;
  const provider = providerId(entry);
  const easy = mode === "easy";
  return (
    <button
      type="button"
      className="library-item"
      draggable
      title={easy ? "To add this node, select it or drag it onto the canvas" : entry.kind}
      onDragStart={startDrag(NODE_DRAG_TYPE, catalogKey(entry))}
      onClick={() => addNode(entry)}
    >
      <span className={`library-item-icon cat-${categoryKey(entry.category)}`}>
        <CategoryIcon category={categoryKey(entry.category)} />
      </span>
      <span className="library-item-text">
        <span className="library-item-title">{entry.title}</span>
        <NetworkBadge entry={entry} />
        {easy ? (
          entry.description && <span className="library-item-description">{entry.description}</span>
        ) : (
          <span className="library-item-kind">
            {entry.kind}
            {provider !== BUILTIN_PROVIDER_ID && <span className="library-chip">{provider}</span>}
          </span>
        )}
      </span>
    </button>
  );
});

function InputsTab({ mode }: { mode: OstrelMode }) {
  const ops = useOperations();
  const inputs = useWorkspace((state) => state.history.present.graph.inputs);
  const names = Object.keys(inputs);
  return (
    <>
      <div className="library-heading">
        <h3>Workflow inputs</h3>
        <IconButton title="Add input" icon={<Plus {...ICON} />} onClick={ops.editing.addInput} />
      </div>
      {names.length === 0 ? (
        <p className="library-empty">
          {mode === "easy" ? (
            <>
              Workflow inputs provide values when you run the workflow. To create an input, select <strong>Add input</strong>.
            </>
          ) : (
            "No graph inputs"
          )}
        </p>
      ) : (
        names.map((name) => (
          <button key={name} type="button" className="library-item input-item" onClick={() => ops.selection.selectInput(name)}>
            <span className="library-item-text">
              <span className="library-item-title">{name}</span>
              <span className="library-item-kind">{mode === "easy" ? friendlyType(inputs[name]!.type) : inputs[name]!.type}</span>
            </span>
            {inputs[name]!.required === true && <span className="library-chip">required</span>}
          </button>
        ))
      )}
    </>
  );
}

function TemplatesTab({ mode }: { mode: OstrelMode }) {
  const ops = useOperations();
  const { comfyFile } = useFilePickers();
  const templates = useWorkspace((state) => state.templates);
  const available = useWorkspace((state) => state.workflowToolsAvailable);
  const hasNodes = useWorkspace((state) => state.history.present.graph.nodes.length > 0);
  const { loadTemplate, openPublishTemplate } = ops.projects;
  return (
    <>
      <div className="library-heading">
        <h3>{mode === "easy" ? "Choose a template" : "Workflow templates"}</h3>
        <div className="library-heading-actions">
          {mode === "pro" && (
            <IconButton
              title="Publish workflow template"
              icon={<Upload {...ICON} />}
              disabled={!available || !hasNodes}
              onClick={openPublishTemplate}
            />
          )}
          <IconButton
            title="Import ComfyUI workflow"
            icon={<FileInput {...ICON} />}
            disabled={!available}
            onClick={comfyFile}
          />
        </div>
      </div>
      {!available ? (
        <p className="library-empty">Templates and ComfyUI import are unavailable in this environment.</p>
      ) : templates.length === 0 ? (
        <p className="library-empty">No templates</p>
      ) : (
        templates.map((template) => (
          <button
            key={template.id}
            type="button"
            className="library-item template-item"
            onClick={() => loadTemplate(template.id)}
          >
            <span className="library-item-text">
              <span className="library-item-title">{template.title}</span>
              <span className="library-item-description">{template.description}</span>
              {template.tags.length > 0 && (
                <span className="library-tags">
                  {template.tags.slice(0, 3).map((tag) => (
                    <span key={tag} className="library-chip">
                      {tag}
                    </span>
                  ))}
                </span>
              )}
            </span>
          </button>
        ))
      )}
    </>
  );
}

function SavedTab() {
  const presets = useWorkspace((state) => state.presets);
  return (
    <>
      <div className="library-heading">
        <h3>
          Saved presets <span className="library-count">{presets.length}</span>
        </h3>
      </div>
      {presets.length === 0 ? (
        <p className="library-empty">Select nodes on the canvas, then choose Save preset to reuse them in other workflows.</p>
      ) : (
        presets.map((preset) => <PresetItem key={preset.id} preset={preset} />)
      )}
    </>
  );
}

function PresetItem({ preset }: { preset: SavedPreset }) {
  const ops = useOperations();
  return (
    <div className="preset-item">
      <button
        type="button"
        className="library-item"
        draggable
        title="Add or drag this preset onto the canvas"
        onDragStart={startDrag(PRESET_DRAG_TYPE, preset.id)}
        onClick={() => ops.editing.addPreset(preset)}
      >
        <span className="library-item-text">
          <span className="library-item-title">{preset.title}</span>
          <span className="library-item-kind">{preset.nodes.length} nodes</span>
        </span>
      </button>
      <IconButton title={`Remove ${preset.title}`} icon={<Trash2 {...ICON} />} onClick={() => ops.editing.removePreset(preset.id)} />
    </div>
  );
}
