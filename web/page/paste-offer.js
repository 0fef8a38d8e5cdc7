// The choice offered for a long paste into the terminal: run it as a file, or
// type it in. A file run reads it as `polyfit < file` would, in a fraction of
// the time; typed, the program takes it line by line and the screen shows its
// start and its end. The choice is the person's: nothing long runs unasked.

import { groupDigits } from "./report.js";

const element = (id) => document.getElementById(id);

/* Counts the lines of `text` (a last line without its end counts too). */
function countLines(text) {
  let lines = 0;
  for (let at = text.indexOf("\n"); at >= 0; at = text.indexOf("\n", at + 1)) lines++;
  return lines + (text.length > 0 && !text.endsWith("\n") ? 1 : 0);
}

let settle = null; // settles the choice on show

/* Offers the choice for `text`; resolves to "file", "typing", or null when it
   was put aside (Escape, Cancel, or another paste offered in its place). */
export function offerPaste(text) {
  settle?.(null);
  const box = element("paste-offer");
  // Its length in characters, not in bytes: counting its bytes would take as
  // long as copying them.
  const size = text.length >= 1e6 ? `${(text.length / 1e6).toFixed(1)} million` : groupDigits(text.length);
  element("paste-offer-words").textContent =
    `You pasted ${size} characters (${groupDigits(countLines(text))} lines). Run it as a file, as polyfit < file ` +
    "reads it, or have the terminal take it line by line as if typed (slower; the screen then shows " +
    "its start and its end)?";
  box.hidden = false;
  element("paste-as-file").focus();
  return new Promise((resolve) => {
    settle = (choice) => {
      settle = null;
      box.hidden = true;
      resolve(choice);
    };
  });
}

/* Wires the offer's buttons and Escape; `afterCancel` is called when the
   person puts the paste aside, to give the focus back. */
export function setUpPasteOffer(afterCancel) {
  const box = element("paste-offer");
  element("paste-as-file").addEventListener("click", () => settle?.("file"));
  element("paste-as-typing").addEventListener("click", () => settle?.("typing"));
  element("paste-cancel").addEventListener("click", () => {
    settle?.(null);
    afterCancel();
  });
  box.addEventListener("keydown", (event) => {
    if (event.key !== "Escape") return;
    event.preventDefault();
    settle?.(null);
    afterCancel();
  });
}
