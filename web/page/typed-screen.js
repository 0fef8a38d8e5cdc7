// What a run at the terminal shows, and keeps for report.txt.
//
// A person's typing and the program's answers show whole. A long stretch of
// them (a pasted file of points echoed, the prompts for its points, a report
// of a million values) shows its start, up to the screen's limit, and, once
// the program waits again (for typing, or at its closing pause), its last
// lines: the terminal's drawing of megabytes would keep the page from
// answering for seconds, and its scrollback would drop the start anyway.
// Every byte the program writes is kept, for the saved report.

import { appendTail, cutPoint } from "./report.js";

/* Where to cut the text `text` so that at most `room` characters of it are
   shown: after its last line end within the room if that keeps at least half
   of it, else at the room, moved back off a surrogate pair's middle. */
export function cutText(text, room) {
  if (text.length <= room) return text.length;
  if (room <= 0) return 0;
  const lineEnd = text.lastIndexOf("\n", room - 1);
  if (lineEnd >= 0 && lineEnd + 1 >= room / 2) return lineEnd + 1;
  const code = text.charCodeAt(room - 1);
  return code >= 0xd800 && code <= 0xdbff ? room - 1 : room;
}

export class TypedScreen {
  /* `screenLimit`: how much of a stretch shows, in characters of echo and
     bytes of output together; `tailLimit`: how many of its last bytes of
     output are kept to show its end. */
  constructor(screenLimit, tailLimit) {
    this.screenLimit = screenLimit;
    this.tailLimit = tailLimit;
    this.chunks = []; // every chunk of the program's output, until it becomes one Blob
    this.whole = null; // that Blob
    this.size = 0;
    this.startStretch();
  }

  /* A new stretch begins: shown whole up to the limit. */
  startStretch() {
    this.shown = 0; // characters and bytes of this stretch shown
    this.cut = false; // the stretch has gone beyond the limit: nothing more shows
    this.tail = new Uint8Array(0); // the last bytes of output after the cut
    this.afterCut = 0; // bytes of output after the cut
    this.echoLeftOut = 0; // characters of echo after the cut
    this.decoder = new TextDecoder("utf-8");
  }

  /* The text of the echo `text` that the screen shows. */
  echo(text) {
    if (this.cut) {
      this.echoLeftOut += text.length;
      return "";
    }
    const take = cutText(text, this.screenLimit - this.shown);
    this.shown += take;
    if (take < text.length) {
      this.cut = true;
      this.echoLeftOut += text.length - take;
    }
    return text.slice(0, take);
  }

  /* Keeps `bytes` (a Uint8Array of the program's output) for the report and
     returns the text of it that the screen shows. */
  output(bytes) {
    this.chunks.push(bytes);
    this.size += bytes.length;
    if (this.cut) {
      this.keepTail(bytes);
      return "";
    }
    const take = cutPoint(bytes, this.screenLimit - this.shown);
    this.shown += take;
    if (take < bytes.length) {
      this.cut = true;
      this.keepTail(bytes.subarray(take));
    }
    return this.decoder.decode(bytes.subarray(0, take), { stream: true });
  }

  /* Appends `part` to the tail, dropping what goes beyond its limit. */
  keepTail(part) {
    this.afterCut += part.length;
    this.tail = appendTail(this.tail, part, this.tailLimit);
  }

  /* The program waits again: ends the stretch. Returns null when it showed
     whole, else `text`, the output's last whole lines within the tail (all of
     the tail when nothing was dropped before it), `leftOut`, the bytes of
     output shown neither at the start nor at the end, and `echoLeftOut`, the
     characters of echo not shown. What follows shows as a new stretch. */
  endStretch() {
    if (!this.cut) {
      this.shown = 0;
      return null;
    }
    let from = 0;
    if (this.afterCut > this.tail.length) {
      const lineEnd = this.tail.indexOf(0x0a);
      from = lineEnd < 0 ? this.tail.length : lineEnd + 1;
    }
    const ending = {
      text: new TextDecoder("utf-8").decode(this.tail.subarray(from)),
      leftOut: this.afterCut - this.tail.length + from,
      echoLeftOut: this.echoLeftOut,
    };
    this.startStretch();
    return ending;
  }

  /* The program's output so far as a Blob, every byte as it wrote it. */
  blob() {
    if (!this.whole || this.chunks.length > 1) {
      this.whole = new Blob(this.chunks, { type: "text/plain" });
      this.chunks = [this.whole]; // the Blob holds the bytes: the chunks go
    }
    return this.whole;
  }
}
