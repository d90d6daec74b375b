import { LoaderCircle, TriangleAlert } from "lucide-react";

/** Shown until the first status arrives; the failed start's text replaces the busy line. */
export function StartupScreen({ error }: { error: string | null }) {
  return (
    <main className="startup" aria-busy={error === null}>
      <img className="startup-mark" src="/brand/mark.svg" alt="" width={48} height={48} />
      {error === null ? (
        <p className="startup-line" role="status">
          <LoaderCircle className="spin" size={18} aria-hidden="true" />
          <span>Starting Graph Ostrel</span>
        </p>
      ) : (
        <p className="startup-line startup-error" role="alert">
          <TriangleAlert size={18} aria-hidden="true" />
          <span>{error}</span>
        </p>
      )}
    </main>
  );
}
