/// <reference types="vitest/config" />
import { defineConfig } from "vite";
import react from "@vitejs/plugin-react";

// The built files are embedded into the program and served from its own page scheme, so
// references stay root-relative and nothing is inlined as a data URL.
export default defineConfig({
  plugins: [react()],
  base: "/",
  clearScreen: false,
  // Development only; the packaged program never loads it.
  server: { host: "127.0.0.1", port: 1420, strictPort: true },
  build: {
    outDir: "dist",
    emptyOutDir: true,
    // Written beside the build for reading stack traces, never referenced by the bundle or
    // embedded into the program.
    sourcemap: "hidden",
    assetsInlineLimit: 0,
    modulePreload: false,
    // One stylesheet, linked by the page: the code it loads after its first frame brings none.
    cssCodeSplit: false,
    target: "safari16",
  },
  test: {
    // A component test that renders the whole workspace takes seconds on a loaded two-core
    // machine; the default five would fail it there for no fault of its own.
    testTimeout: 30_000,
    projects: [
      {
        extends: true,
        test: { name: "modules", environment: "node", include: ["src/**/*.test.ts"] },
      },
      {
        extends: true,
        test: { name: "components", environment: "jsdom", include: ["src/**/*.test.tsx", "index.test.tsx"], setupFiles: ["src/dom-test-setup.ts"] },
      },
    ],
  },
});
