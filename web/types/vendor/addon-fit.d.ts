// The types of the page's copy of xterm.js's fit addon (page/vendor/addon-fit.js).
export { FitAddon } from "@xterm/addon-fit";
