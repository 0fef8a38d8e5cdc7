// The page's own line discipline: what a Unix terminal in canonical mode makes
// of the keys a person types, for a program that reads whole lines.
//
// xterm.js hands over what was typed or pasted as strings (Enter is "\r", a
// pasted block has "\r" between its lines). The discipline echoes printable
// characters, edits the line on Backspace and Ctrl-U, and gives out a finished
// line on Enter. Ctrl-D on an empty line is the end of the input; Ctrl-C
// interrupts. An escape sequence (an arrow or function key) goes into the line
// whole and echoes in caret notation ("^[[D"), as a terminal echoes it, so that
// the program can say that arrow keys do not edit here. A C1 control character
// (U+0080 to U+009F, which a terminal would obey as ESC and a letter would be)
// echoes as its code point, "<U+009B>": nothing typed or pasted reaches the
// screen as a control, so none can make the terminal answer, clear or move.

const ESC = "\x1b";

/* Splits `data` into keys: one character, a surrogate pair, or a whole escape
   sequence (ESC [ parameters final, ESC O letter, or ESC and one printable
   character). */
export function splitKeys(data) {
  const keys = [];
  let i = 0;
  while (i < data.length) {
    let end = i + 1;
    if (data[i] === ESC && end < data.length) {
      if (data[end] === "[") {
        end++;
        while (end < data.length && !(data.charCodeAt(end) >= 0x40 && data.charCodeAt(end) <= 0x7e)) end++;
        end = Math.min(end + 1, data.length);
      } else if (data[end] === "O") {
        end = Math.min(end + 2, data.length);
      } else if (data.charCodeAt(end) >= 0x20) {
        end++; // Alt and a key; a control character after ESC is a key of its own
      }
    } else {
      const code = data.charCodeAt(i);
      if (code >= 0xd800 && code <= 0xdbff && end < data.length) end++;
    }
    keys.push(data.slice(i, end));
    i = end;
  }
  return keys;
}

/* How a key echoes: C0 control characters in caret notation, C1 ones as
   their code point, the rest as typed. */
function echoOf(key) {
  let shown = "";
  for (const ch of key) {
    const code = ch.codePointAt(0);
    if (code < 0x20) shown += "^" + String.fromCharCode(code + 0x40);
    else if (code === 0x7f) shown += "^?";
    else if (code >= 0x80 && code <= 0x9f) shown += `<U+00${code.toString(16).toUpperCase()}>`;
    else shown += ch;
  }
  return shown;
}

/* Columns the echo of `shown` takes: two for East Asian wide characters and
   emoji, one for the rest (combining marks are rare enough in numbers to count
   as one). */
function widthOf(shown) {
  let width = 0;
  for (const ch of shown) {
    const code = ch.codePointAt(0);
    const wide =
      (code >= 0x1100 && code <= 0x115f) || (code >= 0x2e80 && code <= 0xa4cf) ||
      (code >= 0xac00 && code <= 0xd7a3) || (code >= 0xf900 && code <= 0xfaff) ||
      (code >= 0xfe30 && code <= 0xfe4f) || (code >= 0xff00 && code <= 0xff60) ||
      (code >= 0xffe0 && code <= 0xffe6) || (code >= 0x1f300 && code <= 0x1faff) ||
      (code >= 0x20000 && code <= 0x3fffd);
    width += wide ? 2 : 1;
  }
  return width;
}

/* Moves the cursor back over `width` columns and clears what it passed. The
   terminal must have reverse wraparound on (CSI ? 45 h) for Backspace to go
   back over a line that wrapped; each cell is cleared by ECH (CSI X), since
   clearing to the end of the line from its first column would mark the line
   as not wrapped, and the next Backspace would stop there. */
function eraseEcho(width) {
  return "\b\x1b[X".repeat(width);
}

export class LineDiscipline {
  constructor() {
    this.keys = []; // the line so far: {text, width} for each key
    this.lastWasCarriageReturn = false;
  }

  /* Takes one string from the terminal. Returns what follows from it, in order:
     {echo: text for the screen}, {line: a finished line with its "\n"},
     {eof: true} (Ctrl-D on an empty line) or {interrupt: true} (Ctrl-C). */
  feed(data) {
    const actions = [];
    let echo = "";
    const flushEcho = () => {
      if (echo) actions.push({ echo });
      echo = "";
    };
    for (const key of splitKeys(data)) {
      const afterCarriageReturn = this.lastWasCarriageReturn;
      this.lastWasCarriageReturn = key === "\r";
      if (key === "\r" || key === "\n") {
        if (key === "\n" && afterCarriageReturn) continue; // "\r\n" is one Enter
        echo += "\r\n";
        flushEcho();
        actions.push({ line: this.keys.map((k) => k.text).join("") + "\n" });
        this.keys = [];
      } else if (key === "\x7f" || key === "\b") {
        const last = this.keys.pop();
        if (last) echo += eraseEcho(last.width);
      } else if (key === "\x15") { // Ctrl-U: the whole line
        echo += eraseEcho(this.keys.reduce((sum, k) => sum + k.width, 0));
        this.keys = [];
      } else if (key === "\x04") {
        if (this.keys.length === 0) {
          flushEcho();
          actions.push({ eof: true });
        }
      } else if (key === "\x03") {
        echo += "^C\r\n";
        flushEcho();
        actions.push({ interrupt: true });
        this.keys = [];
      } else if (key === "\t") {
        // A tab separates values like a space; it echoes as one so that
        // Backspace knows its width.
        this.keys.push({ text: "\t", width: 1 });
        echo += " ";
      } else if (key.startsWith(ESC) || key.charCodeAt(0) >= 0x20) {
        const shown = echoOf(key);
        this.keys.push({ text: key, width: widthOf(shown) });
        echo += shown;
      }
      // Other control characters do nothing.
    }
    flushEcho();
    return actions;
  }

  /* Forgets the line being typed (a new run starts with an empty line). */
  reset() {
    this.keys = [];
    this.lastWasCarriageReturn = false;
  }
}
