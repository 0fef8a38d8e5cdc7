// The output of a run on a file: on the screen all of it when it is short,
// else its start and its last lines, since a terminal is no place for a report
// of a hundred megabytes. The worker sends only the bytes that the screen may
// show from the start, and the last bytes and the size of the report with the
// run's end; a report that came whole is saved as it came, a longer one is
// made again for saving (app.js) and checked against what came here.

/* Where to cut `bytes` so that at most `room` of them are shown: after the last
   line end within the room if that keeps at least half of it, else at the room
   itself, moved back off the middle of a UTF-8 sequence. */
export function cutPoint(bytes, room) {
  if (bytes.length <= room) return bytes.length;
  if (room <= 0) return 0;
  const lineEnd = bytes.lastIndexOf(0x0a, room - 1);
  if (lineEnd >= 0 && lineEnd + 1 >= room / 2) return lineEnd + 1;
  let cut = room;
  while (cut > 0 && (bytes[cut] & 0xc0) === 0x80) cut--;
  return cut;
}

export class Report {
  /* `screenLimit`: the longest report the screen shows whole; `startLimit`
     (at most `screenLimit`): how many bytes of the start of a longer one it
     shows; `tailLimit`: how many of the last bytes are kept to show its end. */
  constructor(screenLimit, tailLimit, startLimit = screenLimit) {
    this.screenLimit = screenLimit;
    this.startLimit = startLimit;
    this.tailLimit = tailLimit;
    this.chunks = []; // the bytes that came, in order, until they become one Blob
    this.whole = null; // the whole report as a Blob, once made
    this.size = 0; // the report's size as far as it is known
    this.received = 0; // the bytes of its start that came
    this.rest = new Uint8Array(0); // its last bytes after those, from the run's end
    this.shown = 0;
    this.cut = false;
    this.tail = new Uint8Array(0); // the last bytes after the shown start
    this.decoder = new TextDecoder("utf-8");
  }

  /* Keeps `bytes` (a Uint8Array of the program's output) and returns the text
     of it that the screen shows: all of it while the report is no longer than
     the screen's limit, then what is left of the start's room (ending at a
     line end where one is near), then nothing. */
  add(bytes) {
    this.chunks.push(bytes);
    this.received += bytes.length;
    this.size = Math.max(this.size, this.received);
    if (this.cut) {
      this.keepTail(bytes);
      return "";
    }
    const room = this.size <= this.screenLimit ? bytes.length : Math.max(0, this.startLimit - this.shown);
    const take = cutPoint(bytes, room);
    if (take < bytes.length) {
      this.cut = true;
      this.keepTail(bytes.subarray(take));
    }
    this.shown += take;
    return this.decoder.decode(bytes.subarray(0, take), { stream: !this.cut });
  }

  /* The report has grown to `size` bytes, of which only the start came. */
  grow(size) {
    this.size = Math.max(this.size, size);
  }

  /* The run has ended: its report has `size` bytes in all, and `tail` holds the
     last of those that did not come (all of them when they fit its limit). */
  end({ size, tail }) {
    this.size = size;
    this.rest = tail.subarray(Math.max(0, tail.length - (size - this.received)));
    if (this.rest.length > 0) this.keepTail(this.rest);
  }

  /* Appends `part` to the tail, dropping what goes beyond its limit. */
  keepTail(part) {
    this.tail = appendTail(this.tail, part, this.tailLimit);
  }

  /* The end of a report that was cut: `text`, its last whole lines within the
     tail (all of the tail when nothing was left out before it), and `leftOut`,
     the count of bytes shown neither at the start nor at the end. */
  ending() {
    if (!this.cut) return { leftOut: 0, text: "" };
    const tailStart = this.size - this.tail.length;
    let from = 0;
    if (tailStart > this.shown) {
      const lineEnd = this.tail.indexOf(0x0a);
      from = lineEnd < 0 ? this.tail.length : lineEnd + 1;
    }
    return {
      leftOut: tailStart + from - this.shown,
      text: new TextDecoder("utf-8").decode(this.tail.subarray(from)),
    };
  }

  /* The whole report as a Blob, every byte as the program wrote it, once the
     run has ended; null when not all of it came, and it must be made again.
     The Blob is made at the first call, when the report is to be saved. */
  blob() {
    if (!this.whole && this.received + this.rest.length === this.size) {
      this.whole = new Blob([...this.chunks, this.rest], { type: "text/plain" });
    }
    return this.whole;
  }

  /* Takes `whole`, the report made again for saving, once it is known to be
     this report: of its size, with the start and the end that came here (what
     was written into the middle is the program's, from the same input). */
  async takeWhole(whole) {
    if (whole.size !== this.size) return false;
    const start = new Uint8Array(await whole.slice(0, this.received).arrayBuffer());
    const end = new Uint8Array(await whole.slice(this.size - this.tail.length).arrayBuffer());
    if (!sameBytes(start, this.chunks) || !sameBytes(end, [this.tail])) return false;
    this.whole = whole;
    return true;
  }
}

/* Whether `bytes` holds the same bytes as `parts`, one after another. */
function sameBytes(bytes, parts) {
  let at = 0;
  for (const part of parts) {
    for (let i = 0; i < part.length; i++) if (bytes[at + i] !== part[i]) return false;
    at += part.length;
  }
  return at === bytes.length;
}

/* The last `limit` bytes of `tail` followed by `part`, as a new array. */
export function appendTail(tail, part, limit) {
  const length = Math.min(tail.length + part.length, limit);
  const joined = new Uint8Array(length);
  const fromPart = Math.min(part.length, length);
  joined.set(tail.subarray(tail.length - (length - fromPart)));
  joined.set(part.subarray(part.length - fromPart), length - fromPart);
  return joined;
}

/* A byte count for people: "812 bytes", "97.7 kB", "99.0 MB" (powers of 1000). */
export function formatSize(bytes) {
  if (bytes < 1000) return `${bytes} byte${bytes === 1 ? "" : "s"}`;
  if (bytes < 1e6) return `${(bytes / 1e3).toFixed(1)} kB`;
  if (bytes < 1e9) return `${(bytes / 1e6).toFixed(1)} MB`;
  return `${(bytes / 1e9).toFixed(2)} GB`;
}

/* A whole number with commas between groups of three digits: "99,058,272".
   (Not toLocaleString: its first call loads locale data, a pause of tens of
   milliseconds at the end of a run.) */
export function groupDigits(count) {
  return String(count).replace(/\B(?=(\d{3})+$)/g, ",");
}
