// What a classic worker has beyond the page's globals, as far as worker.js uses it.
declare function importScripts(...urls: string[]): void;
declare class FileReaderSync {
  readAsArrayBuffer(blob: Blob): ArrayBuffer;
}
