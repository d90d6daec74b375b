/** What a plain browser shows: this build of the UI needs the desktop shell's bridge. */
export function DesktopDevelopmentGate() {
  return (
    <main className="gate">
      <section className="gate-card">
        <img src="/brand/mark.svg" alt="" width={40} height={40} />
        <h1>Desktop Graph Ostrel</h1>
        <p>
          This development build opens only inside the desktop application. Start the desktop
          development build with <code>scripts/run</code> from the repository; the desktop
          application runs local workflows on this computer without an account.
        </p>
      </section>
    </main>
  );
}
