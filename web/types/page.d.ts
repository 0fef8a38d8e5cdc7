// What the page shows of itself to the browser's console and its tests.
interface Window {
  polyfitPage: { terminal: import("@xterm/xterm").Terminal; plot: unknown; refit: () => void };
}
