// What a classic worker has beyond the page's globals, as far as worker.js uses it.
declare function importScripts(...urls: string[]): void;
declare class FileReaderSync {
  readAsArrayBuffer(blob: Blob): ArrayBuffer;
}
// JavaScript Promise Integration, where the browser has it (worker.js looks).
declare namespace WebAssembly {
  class Suspending {
    constructor(importFunction: (...args: any[]) => unknown);
  }
  function promising(exportFunction: Function): (...args: any[]) => Promise<any>;
}
