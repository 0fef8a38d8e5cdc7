// Typing waiting to be fed to the line discipline, a slice at a time.
//
// A paste reaches the page as one string, megabytes of it for a file of
// points. Fed to the line discipline whole, it would keep the page from
// answering while the discipline echoed it, and send the worker all of it at
// once; the page instead takes a slice, hands its lines to the program, and
// yields to the browser before the next.

/* Where to end a slice of `text` from `start` of at most `size` characters:
   after the last line end (Enter, "\r" or "\n") in it, where there is one;
   else at `size`, moved back off a surrogate pair's middle and off an escape
   sequence's start (ESC and what may follow it), so that each key arrives
   whole. */
export function sliceEnd(text, start, size) {
  const end = start + size;
  if (end >= text.length) return text.length;
  for (let i = end - 1; i > start; i--) {
    const ch = text.charCodeAt(i);
    if (ch === 0x0a || ch === 0x0d) return i + 1;
  }
  let cut = end;
  const escape = text.lastIndexOf("\x1b", cut - 1);
  if (escape > start && cut - escape <= 16) cut = escape;
  const code = text.charCodeAt(cut - 1);
  if (code >= 0xd800 && code <= 0xdbff && cut - 1 > start) cut--;
  return cut;
}

export class PasteFeed {
  /* `sliceSize`: the most characters handed out at once. */
  constructor(sliceSize) {
    this.sliceSize = sliceSize;
    this.parts = []; // strings not yet handed out, in order
    this.start = 0; // how much of parts[0] has been handed out
    this.length = 0; // characters not yet handed out
  }

  /* Queues `data` after what is queued. */
  add(data) {
    if (data.length === 0) return;
    this.parts.push(data);
    this.length += data.length;
  }

  get empty() {
    return this.length === 0;
  }

  /* The next slice: up to `sliceSize` characters, within one queued string. */
  take() {
    if (this.empty) return "";
    const text = this.parts[0];
    const end = sliceEnd(text, this.start, this.sliceSize);
    const slice = text.slice(this.start, end);
    this.length -= slice.length;
    if (end >= text.length) {
      this.parts.shift();
      this.start = 0;
    } else {
      this.start = end;
    }
    return slice;
  }

  /* Drops everything queued. */
  clear() {
    this.parts = [];
    this.start = 0;
    this.length = 0;
  }
}
