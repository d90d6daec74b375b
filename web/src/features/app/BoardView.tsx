// The comparison board: run outputs saved into the document, two of them side by side.

import { useState } from "react";
import { Trash2 } from "lucide-react";
import { chooseBoardCard, comparedBoardItems } from "../../model/board";
import type { EditorBoardItem } from "../../model/documents";
import { useOperations, useWorkspace } from "../../state/WorkspaceContext";
import { IconButton } from "../../ui/IconButton";
import { BoardMedia } from "./media";
import "./app.css";

const NO_ITEMS: EditorBoardItem[] = [];

export function BoardView() {
  const ops = useOperations();
  const items = useWorkspace((state) => state.history.present.sidecar.board ?? NO_ITEMS);
  const [chosen, setChosen] = useState<string[]>([]);
  const compared = comparedBoardItems(chosen, items);
  const shown = compared ?? items;
  const choose = (id: string) => setChosen(chooseBoardCard(chosen, id, items));

  return (
    <section className="board-view" role="region" aria-label="Board">
      <header className="board-header">
        <p className="board-eyebrow">Creative review</p>
        <h2>Comparison board</h2>
        <p>Save completed node outputs, then select two to compare their media and run settings.</p>
        {compared && (
          <button type="button" className="secondary-button" onClick={() => setChosen([])}>
            Show all
          </button>
        )}
      </header>
      {items.length === 0 ? (
        <div className="board-empty">
          <h3>No saved outputs yet</h3>
          <p>Run a workflow and choose “Save to board” on a completed node output.</p>
        </div>
      ) : (
        <div className={`board-cards${compared ? " comparing" : ""}`}>
          {shown.map((item) => (
            <BoardCard
              key={item.id}
              item={item}
              selected={chosen.includes(item.id)}
              onChoose={() => choose(item.id)}
              onUse={() => void ops.editing.applyBoardOutput(item)}
              onRemove={() => ops.editing.removeBoardItem(item.id)}
            />
          ))}
        </div>
      )}
    </section>
  );
}

interface BoardCardProps {
  item: EditorBoardItem;
  selected: boolean;
  onChoose(): void;
  onUse(): void;
  onRemove(): void;
}

function BoardCard({ item, selected, onChoose, onUse, onRemove }: BoardCardProps) {
  const facts: [string, string | undefined][] = [
    ["Node", item.node_id],
    ["Model", item.model],
    ["Seed", item.seed],
    ["Run", item.run_id],
  ];
  return (
    <article className={`board-card${selected ? " selected" : ""}`} aria-label={item.name}>
      <div className="board-card-media">
        <BoardMedia source={{ runId: item.run_id, path: item.path, contentType: item.content_type, name: item.name }} />
      </div>
      <h3 title={item.name}>{item.name}</h3>
      <dl className="board-facts">
        {facts.map(([label, value]) => (
          <div key={label}>
            <dt>{label}</dt>
            <dd>{value ?? "Not recorded"}</dd>
          </div>
        ))}
      </dl>
      <div className="board-card-actions">
        <button type="button" className="secondary-button" aria-pressed={selected} onClick={onChoose}>
          {selected ? "Selected" : "Compare"}
        </button>
        <button type="button" className="secondary-button" onClick={onUse}>
          Use as input
        </button>
        <IconButton title="Remove from board" label={`Remove ${item.name} from board`} icon={<Trash2 size={14} aria-hidden="true" />} onClick={onRemove} />
      </div>
    </article>
  );
}
