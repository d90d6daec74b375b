/**
 * The status the start call delivers. The setup screens and the workspace take over from
 * here; until they do, this shows which backend answered and where its workspace lives.
 */
export interface StartStatus {
  app_version: string;
  workspace?: unknown;
  [member: string]: unknown;
}

export function DesktopReady({
  status,
}: {
  status: StartStatus;
  onStatus: (status: StartStatus) => void;
}) {
  return (
    <main className="startup">
      <img className="startup-mark" src="/brand/mark.svg" alt="" width={48} height={48} />
      <p className="startup-line">Vorn Graph Ostrel {status.app_version}</p>
      {typeof status.workspace === "string" && <p className="startup-detail">{status.workspace}</p>}
    </main>
  );
}
