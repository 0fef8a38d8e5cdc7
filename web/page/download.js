// Saving a file made in the page.

/* Offers `blob` for saving as `name`, as the browser saves a download. */
export function offer(blob, name) {
  const link = document.createElement("a");
  link.href = URL.createObjectURL(blob);
  link.download = name;
  document.body.append(link);
  link.click();
  link.remove();
  // The browser has taken the bytes by then; the URL would keep them alive.
  setTimeout(() => URL.revokeObjectURL(link.href), 60000);
}
