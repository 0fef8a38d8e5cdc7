// Makes polyfit.html, the page in one file that opens from disk as from any
// host, from the built page's folder: its style sheets inlined, its ES modules
// joined into one inline module script, its classic script inlined, and the
// program's parts (the worker's script, both builds' loaders and modules) in
// data blocks, compressed and in base64, which page/program.js reads in place of fetching them.
// The licences go in a comment at the top; the Content-Security-Policy allows
// the two inline scripts by their hashes and nothing from anywhere else.
//
//     node web/one-file.mjs PAGE_FOLDER OUTPUT.html LICENCE_FILE...
//
// A licence file is given as "what it covers=path". Needs nothing but Node.

import { createHash } from "node:crypto";
import { existsSync, readdirSync, readFileSync, statSync, writeFileSync } from "node:fs";
import path from "node:path";
import { deflateRawSync } from "node:zlib";

// The parts that page/program.js looks for, in data blocks of these names.
const PARTS = ["worker.js", "polyfit.js", "polyfit_file.js", "polyfit.wasm", "polyfit_file.wasm"];

const fail = (message) => {
  throw new Error(`one-file: ${message}`);
};

/* The names a module's import clause binds, as a destructuring of the module
   object: `X`, `{ a, b as c }`, `* as ns`, or `X, { ... }`. */
function importBindings(clause, moduleName) {
  const lines = [];
  let rest = clause.trim();
  const star = /^\*\s+as\s+([\w$]+)$/.exec(rest);
  if (star) return [`const ${star[1]} = ${moduleName};`];
  const defaultName = /^([\w$]+)\s*(?:,\s*|$)/.exec(rest);
  if (defaultName) {
    lines.push(`const ${defaultName[1]} = ${moduleName}.default;`);
    rest = rest.slice(defaultName[0].length);
  }
  if (rest) {
    const braces = /^\{([^}]*)\}$/.exec(rest);
    if (!braces) fail(`cannot read the import clause ${JSON.stringify(clause)}`);
    const names = braces[1].split(",").map((name) => name.trim()).filter(Boolean)
      .map((name) => name.replace(/^([\w$]+)\s+as\s+([\w$]+)$/, "$1: $2"));
    lines.push(`const { ${names.join(", ")} } = ${moduleName};`);
  }
  return lines;
}

/* Joins the ES module `entry` (a path) and every module it imports, at any
   depth, into one script. Each module becomes a generator function: it first
   defines getters for its exports on an object of its own and yields (so
   that its function declarations exist, as a module's do before any module
   runs), then runs its code when resumed. All are started, then resumed in
   the order ES modules run: each after the modules it imports, but for
   modules that import each other. There an import is taken when the module
   that imports it runs: only functions may be imported against that order.
   Handles the forms the page and its vendor files use: import clauses from
   relative paths, `export` before a declaration, and `export { a, b as c }`;
   anything else fails the build. */
export function bundle(entry) {
  const ids = new Map(); // path -> variable of its exports
  const done = new Set();
  const pieces = [];
  const visit = (file, clause) => {
    if (ids.has(file)) {
      if (!done.has(file) && clause) {
        // Imported before it has run: only function declarations are there yet.
        const source = readFileSync(file, "utf8");
        for (const name of importedNames(clause)) {
          if (!new RegExp(`^export\\s+(async\\s+)?function\\*?\\s+${name.replace(/\$/g, "\\$")}\\b`, "m").test(source)) {
            fail(`${file} and a module it imports import each other, and ${name} is not a function`);
          }
        }
      }
      return ids.get(file);
    }
    const id = `polyfitModule${ids.size}`;
    ids.set(file, id);
    let code = readFileSync(file, "utf8").replace(/^\/\/# sourceMappingURL=.*$/gm, "");
    const exports = [];
    code = code.replace(/^import\s+(?:([^;"']*?)\s+from\s*)?(["'])([^"']+)\2\s*;?/gm, (_, clause, quote, from) => {
      if (!from.startsWith(".")) fail(`${file} imports ${from}, which is not a file of the page`);
      const imported = visit(path.resolve(path.dirname(file), from), clause);
      return clause ? importBindings(clause, imported).join(" ") : "";
    });
    code = code.replace(/^export\s+((?:async\s+)?function\*?|class|const|let|var)\s+([\w$]+)/gm, (_, kind, name) => {
      exports.push([name, name]);
      return `${kind} ${name}`;
    });
    code = code.replace(/(^|[;}])\s*export\s*\{([^}]*)\}\s*(?!\s*from)\s*;?/gm, (_, before, list) => {
      for (const item of list.split(",").map((name) => name.trim()).filter(Boolean)) {
        const [, local, exported = local] = /^([\w$]+)(?:\s+as\s+([\w$]+))?$/.exec(item) ?? fail(`${file}: export ${item}`);
        exports.push([exported, local]);
      }
      return before;
    });
    if (/(^|[;})])\s*(export|import)\s*[\w${*]/m.test(code) || /\bimport\s*\.\s*meta\b/.test(code)) {
      fail(`${file} has an import or export this bundler does not handle`);
    }
    const getters = exports.map(([exported, local]) =>
      `${JSON.stringify(exported)}: { get: () => ${local}, enumerable: true }`).join(", ");
    pieces.push(`// ${path.relative(path.dirname(path.resolve(entry)), file)}\nfunction* () {\n` +
      `Object.defineProperties(${id}, { ${getters} });\nyield;\n${code}\n}`);
    done.add(file);
    return id;
  };
  visit(path.resolve(entry), null);
  const objects = [...ids.values()].map((id) => `${id} = {}`).join(", ");
  return `const ${objects};\n[\n${pieces.join(",\n")}\n].map((module) => {\n  const run = module();\n` +
    "  run.next();\n  return run;\n}).forEach((run) => run.next());\n";
}

/* The local names an import clause binds. */
function importedNames(clause) {
  const braces = /\{([^}]*)\}/.exec(clause);
  return braces ? braces[1].split(",").map((name) => name.trim().split(/\s+as\s+/)[0]).filter(Boolean) : [];
}

/* `text` made safe inside a <script> element: "</script" cannot end it. The
   sequence only occurs in strings, regular expressions and comments, where
   "<\/" means the same. */
function inScript(text, what) {
  if (text.includes("<!--")) fail(`${what} holds "<!--", which a script element cannot`);
  return text.replace(/<\/(script)/gi, "<\\/$1");
}

const sha256 = (text) => `'sha256-${createHash("sha256").update(text, "utf8").digest("base64")}'`;

function main([folder, output, ...licences]) {
  if (!folder || !output) fail("usage: node web/one-file.mjs PAGE_FOLDER OUTPUT.html LICENCE_FILE...");
  const read = (name) => readFileSync(path.join(folder, name), "utf8");
  let html = read("index.html");
  const hashes = [];
  const replaceOnce = (pattern, make) => {
    let found = 0;
    html = html.replace(pattern, (...match) => {
      found++;
      return make(...match);
    });
    if (found === 0) fail(`index.html has no ${pattern}`);
  };

  replaceOnce(/<link rel="stylesheet" href="([^"]+)">/g, (_, name) => {
    const css = read(name).replace(/^\/\*# sourceMappingURL=.*\*\/$/gm, "");
    if (/<\/style/i.test(css)) fail(`${name} holds "</style"`);
    return `<style>/* ${name} */\n${css}\n</style>`;
  });
  replaceOnce(/<script src="([^"]+)"><\/script>/g, (_, name) => {
    const script = inScript(read(name), name);
    hashes.push(sha256(script));
    return `<script>${script}</script>`;
  });
  replaceOnce(/<script type="module" src="([^"]+)"><\/script>/g, (_, name) => {
    const script = inScript(bundle(path.join(folder, name)), name);
    hashes.push(sha256(script));
    return `<script type="module">${script}</script>`;
  });
  const policy = ["default-src 'none'", `script-src ${hashes.join(" ")} 'wasm-unsafe-eval'`, "worker-src blob:",
    "style-src 'unsafe-inline'", "img-src data: blob:", "object-src 'none'", "base-uri 'none'", "form-action 'none'"];
  replaceOnce(/(<meta http-equiv="Content-Security-Policy"\s+content=")[^"]*"/g,
    (_, start) => `${start}${policy.join("; ")}"`);

  // Compressed: the modules take a third of their size, and the browser
  // inflates them in milliseconds.
  // The classroom's data sets too, which the page reads as parts where it has them.
  const examples = existsSync(path.join(folder, "examples"))
    ? readdirSync(path.join(folder, "examples")).sort().map((name) => `examples/${name}`)
    : [];
  const blocks = [...PARTS, ...examples].map((name) => `<script type="application/octet-stream" data-polyfit-part="${name}" ` +
    `data-compression="deflate-raw">${deflateRawSync(readFileSync(path.join(folder, name)), { level: 9 })
      .toString("base64")}</script>\n`);
  replaceOnce(/<\/body>/g, () => `${blocks.join("")}</body>`);

  const notices = licences.map((entry) => {
    const [what, file] = entry.split(/=(.*)/s);
    const text = readFileSync(file, "utf8").trim();
    if (text.includes("-->")) fail(`the licence ${file} holds "-->"`);
    return `${what}:\n\n${text}\n`;
  });
  html = html.replace(/^<!doctype html>\n/i, (doctype) =>
    `${doctype}<!--\npolyfit, in one file: the page, its program and the libraries it uses.\n\n` +
    `${notices.join("\n----------------------------------------------------------------------\n\n")}-->\n`);
  writeFileSync(output, html);
  console.log(`${output}: ${statSync(output).size} bytes`);
}

if (import.meta.url === `file://${process.argv[1]}`) main(process.argv.slice(2));
