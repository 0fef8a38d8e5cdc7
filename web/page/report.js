// The output of a run on a file: every byte kept for the saved report, and only
// the first part of it shown on the screen, since a terminal is no place for a
// report of a hundred megabytes.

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

// Bytes of output gathered before they join the saved report's Blob: making a
// Blob copies its parts, and one copy of a hundred megabytes at the end of a
// run would block the page for a noticeable moment.
const BLOB_STEP = 8 << 20;

export class Report {
  /* `screenLimit`: how many bytes of the report the screen shows at most. */
  constructor(screenLimit) {
    this.screenLimit = screenLimit;
    this.saved = new Blob([]); // the report's bytes up to `pending`
    this.pending = []; // the chunks since
    this.pendingSize = 0;
    this.size = 0;
    this.shown = 0;
    this.cut = false;
    this.decoder = new TextDecoder("utf-8");
  }

  /* Keeps `bytes` (a Uint8Array of the program's output) and returns the text
     of it that the screen shows: all of it until the limit is reached, then
     what fits (ending at a line end where one is near), then nothing. */
  add(bytes) {
    this.pending.push(bytes);
    this.pendingSize += bytes.length;
    this.size += bytes.length;
    if (this.pendingSize >= BLOB_STEP) {
      this.saved = new Blob([this.saved, ...this.pending]);
      this.pending = [];
      this.pendingSize = 0;
    }
    if (this.cut) return "";
    const room = this.screenLimit - this.shown;
    const take = cutPoint(bytes, room);
    if (take < bytes.length) this.cut = true;
    this.shown += take;
    return this.decoder.decode(bytes.subarray(0, take), { stream: !this.cut });
  }

  /* The whole report as a Blob, every byte as the program wrote it. */
  blob() {
    return new Blob([this.saved, ...this.pending], { type: "text/plain" });
  }

  /* The bytes left off the screen. */
  leftOut() {
    return this.size - this.shown;
  }
}

/* A byte count for people: "812 bytes", "97.7 kB", "99.0 MB" (powers of 1000). */
export function formatSize(bytes) {
  if (bytes < 1000) return `${bytes} byte${bytes === 1 ? "" : "s"}`;
  if (bytes < 1e6) return `${(bytes / 1e3).toFixed(1)} kB`;
  if (bytes < 1e9) return `${(bytes / 1e6).toFixed(1)} MB`;
  return `${(bytes / 1e9).toFixed(2)} GB`;
}
