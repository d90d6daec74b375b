import { useCallback, useEffect, useState } from "react";
import { CircleCheck, Download, LoaderCircle, Search, ShieldCheck, TriangleAlert } from "lucide-react";
import type { DesktopStatus } from "../../backend/replies";
import { NativeRuntime } from "../../backend/runtime";
import { errorMessage } from "../../model/errors";
import { type JsonObject, booleanValue, decodeArray, recordValue, stringValue } from "../../model/json";

/** One entry of the runtime's plugin catalog. */
export interface Plugin {
  id: string;
  name: string;
  installed: boolean;
  verified: boolean;
}

/** Decodes the `result` of the plugin-list document. */
export function setupPlugins(result: unknown): Plugin[] {
  const catalog = recordValue(result, "Plugin catalog");
  return decodeArray(catalog.plugins, (value) => {
    const plugin = recordValue(value, "Plugin");
    return {
      id: stringValue(plugin.id, "Plugin.id"),
      name: stringValue(plugin.name, "Plugin.name"),
      installed: booleanValue(plugin.installed, "Plugin.installed"),
      verified: booleanValue(plugin.verified, "Plugin.verified"),
    };
  }, "Plugin catalog.plugins");
}

export type DesktopToolsRuntime = Pick<
  NativeRuntime,
  "plugins" | "setupPlugin" | "verifyLocal" | "discoverTools" | "openRuntimeDownloads"
>;

export interface DesktopToolsProps {
  runtime: DesktopToolsRuntime;
  status: DesktopStatus;
  onStatus: (status: DesktopStatus) => void;
}

interface Plan {
  id: string;
  text: string;
}

function pluginState(plugin: Plugin): string {
  if (plugin.verified) return "Installed and verified";
  if (plugin.installed) return "Installed; verification needed";
  return "Not installed";
}

// Where the backend's discovery looks for each program, in its order.
const SEARCHED_PLACES = "PATH, ~/.local/bin, ~/bin, VornRun.app in /Applications and ~/Applications, /opt/homebrew/bin and /usr/local/bin";

/** What "Find tools" sought and did not find, said after a discovery: nothing when both programs are usable. */
export function discoveryNote(status: DesktopStatus): string | null {
  const missing = [
    ...(status.vorn_run.available ? [] : ["usable vorn.run"]),
    ...(status.workflow_tools.available ? [] : ["usable vorn-dataset-tools (optional)"]),
  ];
  if (missing.length === 0) return null;
  return `Find tools found no ${missing.join(" and no ")}. Searched ${SEARCHED_PLACES}.`;
}

async function readPlugins(runtime: DesktopToolsRuntime): Promise<Plugin[]> {
  const document = await runtime.plugins();
  if (document.exit_code !== 0) throw new Error(document.stderr || "Could not read plugin catalog");
  return setupPlugins(document.result);
}

/** The local-execution section of the setup form. */
export function DesktopTools({ runtime, status, onStatus }: DesktopToolsProps) {
  const [plugins, setPlugins] = useState<Plugin[]>([]);
  const [plan, setPlan] = useState<Plan | null>(null);
  const [busy, setBusy] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [verification, setVerification] = useState<JsonObject | null>(null);
  const [discovered, setDiscovered] = useState<string | null>(null);

  const available = status.vorn_run.available;
  const runtimePath = status.vorn_run.path;

  useEffect(() => {
    if (!available) return;
    let live = true;
    readPlugins(runtime).then(
      (list) => {
        if (live) setPlugins(list);
      },
      (failure: unknown) => {
        if (live) setError(String(failure));
      },
    );
    return () => {
      live = false;
    };
  }, [runtime, available, runtimePath]);

  const action = useCallback(async (label: string, operation: () => Promise<void>) => {
    setBusy(label);
    setError(null);
    setDiscovered(null);
    try {
      await operation();
    } catch (failure) {
      setError(errorMessage(failure));
    } finally {
      setBusy(null);
    }
  }, []);

  const openDownloads = () =>
    action("Opening downloads", async () => {
      await runtime.openRuntimeDownloads();
    });
  const findTools = () =>
    action("Finding tools", async () => {
      const found = await runtime.discoverTools();
      onStatus(found);
      setDiscovered(discoveryNote(found));
    });
  const verify = () =>
    action("Verifying local execution", async () => {
      setVerification(await runtime.verifyLocal());
    });
  const review = (id: string) =>
    action("Reviewing installation", async () => {
      const document = await runtime.setupPlugin(id, false);
      if (document.exit_code !== 0) throw new Error(document.stderr || "Installation plan failed");
      setPlan({ id, text: document.stdout || document.stderr });
    });
  const install = (id: string) =>
    action("Installing plugin", async () => {
      const document = await runtime.setupPlugin(id, true);
      if (document.exit_code !== 0) throw new Error(document.stderr || document.stdout || "Installation failed");
      setPlan(null);
      setPlugins(await readPlugins(runtime));
      onStatus(await runtime.discoverTools());
    });

  const running = busy !== null;
  const verifiedCount = plugins.filter((plugin) => plugin.verified).length;
  const runDirectory = verification?.run_directory;

  return (
    <section className="setup-tools" aria-label="Local execution setup">
      <header>
        <h2>Run on this computer</h2>
        <p className="setup-tools-subtitle">No account or relay service is needed.</p>
      </header>
      <p>
        Install the official vorn.run package, then find its tools. On macOS, Ostrel also detects the CLI inside
        VornRun.app. Save changed paths before installing plugins or verifying local execution.
      </p>
      {status.vorn_run.error && (
        <div className="setup-error-box">
          <TriangleAlert size={16} aria-hidden="true" />
          <span>{status.vorn_run.error}</span>
        </div>
      )}
      <div className="setup-tools-actions">
        <button type="button" className="secondary-button" disabled={running} onClick={openDownloads}>
          <Download size={16} aria-hidden="true" />
          Get vorn.run
        </button>
        <button type="button" className="secondary-button" disabled={running} onClick={findTools}>
          <Search size={16} aria-hidden="true" />
          Find tools
        </button>
        <button type="button" className="secondary-button" disabled={running || !available} onClick={verify}>
          <ShieldCheck size={16} aria-hidden="true" />
          Verify local execution
        </button>
      </div>
      <p className="setup-tools-note">
        Models: open Ostrel, choose a model on a node, and select its download button. Ostrel shows the download
        preflight and any license terms before starting. Installed models stay on this computer.
      </p>

      {available && (
        <details className="setup-plugins">
          <summary>
            <span>Optional plugins</span>
            <span className="setup-plugins-count">{verifiedCount} verified</span>
          </summary>
          <ul aria-label="Optional plugins">
            {plugins.map((plugin) => (
              <li key={plugin.id} className="setup-plugin">
                <div>
                  <strong>{plugin.name}</strong>
                  <span className="setup-plugin-state">{pluginState(plugin)}</span>
                </div>
                <button
                  type="button"
                  className="secondary-button"
                  disabled={running || plugin.verified}
                  onClick={() => review(plugin.id)}
                >
                  Review installation
                </button>
              </li>
            ))}
          </ul>
        </details>
      )}

      {plan && (
        <div className="setup-plan" role="region" aria-label={`Install ${plan.id}`}>
          <h3>Install {plan.id}</h3>
          <pre>{plan.text}</pre>
          <p>This uses the runtime's official installer and needs internet access. Review its installation method above.</p>
          <div className="setup-tools-actions">
            <button type="button" className="secondary-button" disabled={running} onClick={() => setPlan(null)}>
              Cancel
            </button>
            <button type="button" className="primary-button" disabled={running} onClick={() => install(plan.id)}>
              Install plugin
            </button>
          </div>
        </div>
      )}

      {busy && (
        <p className="setup-busy" role="status">
          <LoaderCircle className="spin" size={16} aria-hidden="true" />
          <span>{busy}…</span>
        </p>
      )}

      {discovered && (
        <p className="setup-discovery" role="status">
          <Search size={16} aria-hidden="true" />
          <span>{discovered}</span>
        </p>
      )}

      {error && (
        <div className="setup-alert" role="alert">
          <TriangleAlert size={16} aria-hidden="true" />
          <span>{error}</span>
        </div>
      )}

      {verification && (
        <div className="setup-verified" role="status">
          <CircleCheck size={16} aria-hidden="true" />
          <div>
            <strong>Local execution verified</strong>
            <p>Three connected nodes completed and their output matched.</p>
            {typeof runDirectory === "string" && <code>{runDirectory}</code>}
          </div>
        </div>
      )}
    </section>
  );
}
