// The mark before a model select: a warning naming a model that the selected executor does not
// have, else the plain model icon.

import { AlertTriangle, Cpu } from "lucide-react";

export function ModelMark({ model, missing, className }: { model: string | undefined; missing: boolean; className: string }) {
  return missing ? (
    <span className={className} title={`${model} is not installed on the selected executor`}>
      <AlertTriangle size={14} aria-hidden="true" />
    </span>
  ) : (
    <span className={className} aria-hidden="true">
      <Cpu size={14} />
    </span>
  );
}
