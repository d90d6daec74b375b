import { useCallback, useEffect, useState } from "react";
import { useRuntime } from "../../backend/RuntimeContext";
import { errorMessage } from "../../model/errors";
import { artifactRetryDelay } from "./artifact-retry";

/** Bytes of one artifact of a run, typed with its content type. */
export type ArtifactLoader = (runId: string, path: string, contentType?: string) => Promise<Blob>;

/** The runtime's artifact command as a loader, stable for the runtime. */
export function useArtifactLoader(): ArtifactLoader {
  const runtime = useRuntime();
  return useCallback<ArtifactLoader>((runId, path, contentType) => runtime.artifactBlob(runId, path, contentType), [runtime]);
}

export type ArtifactUrl =
  | { status: "idle" }
  | { status: "loading" }
  | { status: "ready"; url: string }
  | { status: "failed"; error: string };

export interface ArtifactUrlOptions {
  /** Retry a failed load by itself, as output previews do while the runtime still writes the file. */
  retries?: boolean;
  /** A new value loads again (a newer event announced the same file). */
  version?: string;
}

/**
 * A temporary local address of an artifact's bytes, released when the artifact changes or the
 * view goes. `reload` starts a new series of attempts.
 */
export function useArtifactUrl(
  loader: ArtifactLoader,
  runId: string,
  path: string | undefined,
  contentType: string | undefined,
  { retries = false, version }: ArtifactUrlOptions = {},
): ArtifactUrl & { reload(): void } {
  const [series, setSeries] = useState(0);
  const [result, setResult] = useState<ArtifactUrl>({ status: path === undefined ? "idle" : "loading" });

  useEffect(() => {
    if (path === undefined) {
      setResult({ status: "idle" });
      return;
    }
    let done = false;
    let url: string | null = null;
    let timer: ReturnType<typeof setTimeout> | undefined;
    let failures = 0;
    const attempt = () => {
      loader(runId, path, contentType).then(
        (blob) => {
          if (done) return;
          url = URL.createObjectURL(blob);
          setResult({ status: "ready", url });
        },
        (error: unknown) => {
          if (done) return;
          failures += 1;
          setResult({ status: "failed", error: errorMessage(error) });
          const delay = retries ? artifactRetryDelay(failures) : null;
          if (delay !== null) timer = setTimeout(attempt, delay);
        },
      );
    };
    setResult({ status: "loading" });
    attempt();
    return () => {
      done = true;
      clearTimeout(timer);
      if (url !== null) URL.revokeObjectURL(url);
    };
  }, [loader, runId, path, contentType, retries, version, series]);

  return { ...result, reload: () => setSeries((count) => count + 1) };
}
