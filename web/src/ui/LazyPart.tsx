import { Component, Suspense, lazy, type ComponentType, type ReactNode } from "react";
import { LoaderCircle, TriangleAlert } from "lucide-react";
import { errorMessage } from "../model/errors";

/** A failed load of a part's code (a missing or unreadable file), told apart from its render errors. */
class PartLoadError extends Error {}

/** A component whose code is loaded when it first renders, inside a `LazyPart`. */
export function lazyPart<P extends object>(load: () => Promise<ComponentType<P>>) {
  return lazy(() =>
    load().then(
      (component) => ({ default: component }),
      (error: unknown) => {
        throw new PartLoadError(errorMessage(error));
      },
    ),
  );
}

export interface LazyPartProps {
  /** What is loading, as the user knows it: "Runs", "Comparison board". */
  name: string;
  children: ReactNode;
  /** What stands in while the part's code loads, and what shows its failure; a view line by default. */
  loading?: ReactNode;
  failed?: (message: string) => ReactNode;
}

/**
 * Around a part whose code is loaded when it is first shown (`React.lazy`): a quiet loading line
 * meanwhile, and the failure on screen if its file cannot be loaded, instead of an empty page.
 */
export function LazyPart({ name, children, loading, failed }: LazyPartProps) {
  return (
    <LoadFailureBoundary name={name} failed={failed}>
      <Suspense fallback={loading === undefined ? <LoadingLine name={name} /> : loading}>{children}</Suspense>
    </LoadFailureBoundary>
  );
}

function LoadingLine({ name }: { name: string }) {
  return (
    <section className="pending-view" role="region" aria-label={name} aria-busy="true">
      <p className="lazy-part-line" role="status">
        <LoaderCircle className="spin" size={16} aria-hidden="true" />
        <span>Loading {name}</span>
      </p>
    </section>
  );
}

/** The failure text of a part whose code did not load. */
export const loadFailureText = (name: string, message: string) => `${name} could not be loaded: ${message}`;

export function LoadFailureLine({ name, message }: { name: string; message: string }) {
  return (
    <section className="pending-view" role="region" aria-label={name}>
      <p className="lazy-part-line lazy-part-error" role="alert">
        <TriangleAlert size={16} aria-hidden="true" />
        <span>{loadFailureText(name, message)}</span>
      </p>
    </section>
  );
}

interface BoundaryProps {
  name: string;
  failed?: (message: string) => ReactNode;
  children: ReactNode;
}

class LoadFailureBoundary extends Component<BoundaryProps, { error: unknown }> {
  state = { error: null as unknown };

  static getDerivedStateFromError(error: unknown) {
    return { error };
  }

  render() {
    const { error } = this.state;
    if (error === null) return this.props.children;
    // Only the load is this boundary's: any other error goes on as it would without it.
    if (!(error instanceof PartLoadError)) throw error;
    const message = error.message;
    return this.props.failed ? this.props.failed(message) : <LoadFailureLine name={this.props.name} message={message} />;
  }
}
