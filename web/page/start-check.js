// Says why the page did not start, where its module script could not run: a
// page opened from disk (file://), whose scripts and worker the browser will
// not load, or a browser without modules. A classic script, so that it runs
// where the module does not; app.js sets window.polyfitPage as it starts.
"use strict";

document.addEventListener("DOMContentLoaded", () => {
  // Modules run before DOMContentLoaded: one that has not run by now never will.
  if (window.polyfitPage) return;
  const line = document.getElementById("run-state");
  line.dataset.state = "ended";
  line.dataset.status = "error";
  line.textContent = location.protocol === "file:"
    ? "The page cannot run from a file on disk: the browser does not let a page opened from " +
      "disk load its program. Serve its folder over HTTP, e.g. `python3 -m http.server` in " +
      "the folder, then open http://localhost:8000/; or open polyfit.html, the page in one " +
      "file, which runs from disk."
    : "The page could not start its program: this browser did not run its scripts " +
      "(it needs JavaScript modules and WebAssembly).";
});
