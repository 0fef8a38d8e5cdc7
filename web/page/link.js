// @ts-check
// A link that carries a fit's points and its degree, in the page's address
// after '#' (which the browser never sends to a server): "Copy link" makes one
// for the current run's fit, and a page opened with one runs the program on
// those points, as on a file.
//
// The fragment is "p1.", the CRC-32 of the program's input in 8 hex digits, ".",
// then the input compressed (deflate-raw) in base64url. The input is what a file
// of the points holds: n, then x and f of each point, then the degree. A
// fragment that is not of this form, or whose input does not match its CRC, is
// refused and nothing runs.

import { floatText } from "./plot-data.js";

const PREFIX = "p1.";
/** The longest fragment a link carries, in characters. */
export const LINK_LIMIT = 32 * 1024;
// The most input a fragment may unpack to: more is no link this page made.
const INPUT_LIMIT = 16 << 20;

const CRC_TABLE = (() => {
  const table = new Uint32Array(256);
  for (let n = 0; n < 256; n++) {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    table[n] = c >>> 0;
  }
  return table;
})();

/** The CRC-32 (as in gzip and zip) of `bytes`. @param {Uint8Array} bytes */
export function crc32(bytes) {
  let crc = 0xffffffff;
  for (let i = 0; i < bytes.length; i++) crc = CRC_TABLE[(crc ^ bytes[i]) & 0xff] ^ (crc >>> 8);
  return (crc ^ 0xffffffff) >>> 0;
}

/** @param {Uint8Array} bytes */
function base64url(bytes) {
  let binary = "";
  for (let i = 0; i < bytes.length; i += 0x8000) binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(binary).replace(/\+/g, "-").replace(/\//g, "_").replace(/=+$/, "");
}

/** The bytes of base64url `text`, or null where it is not base64url. @param {string} text */
function fromBase64url(text) {
  if (!/^[A-Za-z0-9_-]*$/.test(text) || text.length % 4 === 1) return null;
  const binary = atob(text.replace(/-/g, "+").replace(/_/g, "/"));
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

/** All of `stream`'s bytes; rejects beyond `limit` of them.
    @param {ReadableStream<Uint8Array>} stream @param {number} limit */
async function streamBytes(stream, limit) {
  const parts = [];
  let size = 0;
  const reader = stream.getReader();
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    size += value.length;
    if (size > limit) {
      await reader.cancel();
      throw new Error("too long");
    }
    parts.push(value);
  }
  const bytes = new Uint8Array(size);
  let at = 0;
  for (const part of parts) {
    bytes.set(part, at);
    at += part.length;
  }
  return bytes;
}

/** @param {Uint8Array<ArrayBuffer>} bytes @param {"compress" | "decompress"} way @param {number} limit */
function pass(bytes, way, limit) {
  const transform = way === "compress" ? new CompressionStream("deflate-raw") : new DecompressionStream("deflate-raw");
  return streamBytes(new Blob([bytes]).stream().pipeThrough(transform), limit);
}

/** The program's input for the points of `fit` and its degree: each value as
    text that reads back to the same float.
    @param {{n: number, m: number, x: Float32Array, f: Float32Array}} fit */
export function inputText(fit) {
  const lines = [String(fit.n)];
  for (let i = 0; i < fit.n; i++) lines.push(`${floatText(fit.x[i])} ${floatText(fit.f[i])}`);
  lines.push(String(fit.m), "");
  return lines.join("\n");
}

/** The fragment (without '#') that carries `input`, the program's input.
    @param {string} input */
export async function linkFragment(input) {
  const bytes = new TextEncoder().encode(input);
  const crc = crc32(bytes).toString(16).padStart(8, "0");
  return `${PREFIX}${crc}.${base64url(await pass(bytes, "compress", Infinity))}`;
}

/** What the fragment `hash` (with or without its '#') carries: null when it
    carries nothing for the program (none, or the id of a part of the page);
    {input} with the program's input; {error} with the one line that says why
    it is refused.
    @param {string} hash @returns {Promise<null | {input: string} | {error: string}>} */
export async function linkedInput(hash) {
  const fragment = hash.replace(/^#/, "");
  if (fragment === "" || (/^[A-Za-z][\w-]*$/.test(fragment) && document.getElementById(fragment))) return null;
  const damaged = { error: "This link's points are damaged (the link was cut short or changed): nothing was run." };
  if (!fragment.startsWith(PREFIX)) {
    return { error: "This link carries no points this page can read: nothing was run." };
  }
  if (fragment.length > LINK_LIMIT) return damaged;
  const match = /^([0-9a-f]{8})\.(.*)$/.exec(fragment.slice(PREFIX.length));
  const packed = match && fromBase64url(match[2]);
  if (!match || !packed) return damaged;
  let bytes;
  try {
    bytes = await pass(packed, "decompress", INPUT_LIMIT);
  } catch {
    return damaged;
  }
  if (crc32(bytes) !== parseInt(match[1], 16)) return damaged;
  try {
    return { input: new TextDecoder("utf-8", { fatal: true }).decode(bytes) };
  } catch {
    return damaged;
  }
}

/* Sets up the "Copy link" button: shown while the current run has a fit; a
   click puts the link in the address and on the clipboard, or says why not. */
export function setUpCopyLink() {
  const button = /** @type {HTMLButtonElement} */ (document.getElementById("copy-link"));
  const state = /** @type {HTMLElement} */ (document.getElementById("link-state"));
  /** @type {{n: number, m: number, x: Float32Array, f: Float32Array} | null} */
  let fit = null;
  const hold = (/** @type {any} */ event) => {
    fit = event.detail?.fit ?? null;
    button.hidden = fit === null;
  };
  document.addEventListener("polyfit-fit-ready", hold);
  document.addEventListener("polyfit-run-ended", (event) => {
    if (/** @type {CustomEvent} */ (event).detail?.fit) hold(event);
  });
  document.addEventListener("polyfit-run-started", () => {
    fit = null;
    button.hidden = true;
    state.textContent = "";
  });
  button.addEventListener("click", async () => {
    if (fit === null) return;
    const fragment = await linkFragment(inputText(fit));
    if (fragment.length > LINK_LIMIT) {
      state.textContent = `No link: these points take ${Math.ceil(fragment.length / 1024)} kB in a link, ` +
        `more than the ${LINK_LIMIT / 1024} kB a link may carry. Save the points as a file instead.`;
      return;
    }
    history.replaceState(null, "", `#${fragment}`);
    try {
      await navigator.clipboard.writeText(location.href);
      state.textContent = "The link to these points is copied, and in the address bar.";
    } catch {
      state.textContent = "The link to these points is in the address bar (the clipboard refused it).";
    }
  });
}
