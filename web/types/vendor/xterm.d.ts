// The types of the page's copy of xterm.js (page/vendor/xterm.js, copied by the build).
export { Terminal } from "@xterm/xterm";
