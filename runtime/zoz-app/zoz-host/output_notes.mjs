// What a reader of a child's output says where a line was longer than it keeps: one
// text for each size, said the same way.
const MiB = 1024 * 1024;
const sizeText = (bytes) => (bytes % MiB === 0 ? `${bytes / MiB} MiB` : `${bytes / 1024} KiB`);

// The rest of the line was left out.
export const lineDropped = (bytes) =>
  `Una riga dell'output del programma superava ${sizeText(bytes)} ed è stata scartata`;
// The line goes on in the lines that follow.
export const lineSplit = (bytes) =>
  `Una riga dell'output del programma superava ${sizeText(bytes)} ed è stata divisa`;
