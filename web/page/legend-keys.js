// uPlot's legend, for the keyboard and screen readers: each series' entry
// becomes a button named by its series, pressed while the series is shown.
// uPlot shows or hides a series on a click on its entry, which the button's
// Enter and Space give; its own "u-off" class on the row says which.

/* Makes the entries of `chart`'s legend buttons. */
export function legendButtons(chart) {
  for (const row of chart.root.querySelectorAll(".u-legend tr.u-series")) {
    const entry = row.querySelector("th");
    if (!entry || entry.querySelector("button")) continue;
    const button = document.createElement("button");
    button.type = "button";
    button.className = "legend-toggle";
    button.title = "Show or hide this series";
    button.append(...entry.childNodes);
    entry.append(button);
    const mark = () => button.setAttribute("aria-pressed", String(!row.classList.contains("u-off")));
    mark();
    new MutationObserver(mark).observe(row, { attributes: true, attributeFilter: ["class"] });
  }
}
