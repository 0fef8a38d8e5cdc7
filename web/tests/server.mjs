// A plain static file server for the page's tests, on 127.0.0.1 only: GET and
// HEAD of the files in one folder, with their content types and nothing else
// (no special headers, as any static host serves them).
//
//     node server.mjs FOLDER [--port N] [--port-file FILE]
//
// With port 0 (the default) the system picks a free port; the server prints its
// address and, with --port-file, writes the port to FILE once it listens.

import { createServer } from "node:http";
import { createReadStream, promises as fs } from "node:fs";
import path from "node:path";
import { pathToFileURL } from "node:url";

// The types every static host knows, and no more (not .mjs, say), so that the
// tests find a page that needs more of its host.
const TYPES = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".css": "text/css; charset=utf-8",
  ".wasm": "application/wasm",
  ".json": "application/json",
  ".png": "image/png",
  ".svg": "image/svg+xml",
  ".txt": "text/plain; charset=utf-8",
  ".map": "application/json",
};

/* The file under `root` that the URL path `urlPath` names, or null when the
   path is malformed or leads out of `root`. */
export function fileFor(root, urlPath) {
  let decoded;
  try {
    decoded = decodeURIComponent(urlPath.split("?")[0]);
  } catch {
    return null;
  }
  if (decoded.includes("\0")) return null;
  const file = path.resolve(root, "." + path.posix.normalize("/" + decoded));
  if (file !== root && !file.startsWith(root + path.sep)) return null;
  return decoded.endsWith("/") ? path.join(file, "index.html") : file;
}

/* Starts serving `folder` on 127.0.0.1:`port`; resolves to the server once it
   listens. */
export function serve(folder, port = 0) {
  const root = path.resolve(folder);
  const server = createServer(async (request, response) => {
    if (request.method !== "GET" && request.method !== "HEAD") {
      response.writeHead(405, { Allow: "GET, HEAD" }).end();
      return;
    }
    const file = fileFor(root, request.url);
    const stat = file && (await fs.stat(file).catch(() => null));
    if (!stat || !stat.isFile()) {
      response.writeHead(404, { "Content-Type": "text/plain" }).end("not found\n");
      return;
    }
    response.writeHead(200, {
      "Content-Type": TYPES[path.extname(file)] ?? "application/octet-stream",
      "Content-Length": stat.size,
      "Cache-Control": "no-cache",
    });
    if (request.method === "HEAD") response.end();
    else createReadStream(file).pipe(response);
  });
  return new Promise((resolve, reject) => {
    server.once("error", reject);
    server.listen(port, "127.0.0.1", () => resolve(server));
  });
}

if (process.argv[1] && import.meta.url === pathToFileURL(process.argv[1]).href) {
  const args = process.argv.slice(2);
  const option = (name) => {
    const at = args.indexOf(name);
    if (at < 0) return undefined;
    const [, value] = args.splice(at, 2);
    return value;
  };
  const port = Number(option("--port") ?? 0);
  const portFile = option("--port-file");
  const folder = args[0];
  if (!folder || args.length !== 1) {
    console.log("usage: node server.mjs FOLDER [--port N] [--port-file FILE]");
    process.exit(2);
  }
  const server = await serve(folder, port);
  const { port: listening } = server.address();
  if (portFile) await fs.writeFile(portFile, `${listening}\n`);
  console.log(`serving ${path.resolve(folder)} at http://127.0.0.1:${listening}/`);
  const stop = () => {
    server.close(() => process.exit(0));
    server.closeAllConnections();
  };
  process.on("SIGTERM", stop);
  process.on("SIGINT", stop);
}
