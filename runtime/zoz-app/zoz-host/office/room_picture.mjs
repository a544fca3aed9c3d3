// The room picture: an SVG of a plain room with the character photos on a grid,
// each embedded once as a data URL, in the order given.
const CELL = 160;
const GAP = 24;
const MARGIN = 48;

const attribute = (text) =>
  text.replace(/&/g, "&amp;").replace(/"/g, "&quot;").replace(/</g, "&lt;");

// photoUrls: data URLs, in grid order (left to right, then top to bottom).
export function roomSvg(photoUrls) {
  const columns = Math.max(1, Math.ceil(Math.sqrt(photoUrls.length)));
  const rows = Math.max(1, Math.ceil(photoUrls.length / columns));
  const width = 2 * MARGIN + columns * CELL + (columns - 1) * GAP;
  const height = 2 * MARGIN + rows * CELL + (rows - 1) * GAP;
  const floor = Math.round(height * 0.6);
  const photos = photoUrls.map((url, index) => {
    const x = MARGIN + (index % columns) * (CELL + GAP);
    const y = MARGIN + Math.floor(index / columns) * (CELL + GAP);
    return `<image x="${x}" y="${y}" width="${CELL}" height="${CELL}" preserveAspectRatio="xMidYMid slice" href="${attribute(url)}"/>`;
  });
  return [
    '<?xml version="1.0" encoding="UTF-8"?>',
    `<svg xmlns="http://www.w3.org/2000/svg" width="${width}" height="${height}" viewBox="0 0 ${width} ${height}">`,
    `<rect width="${width}" height="${floor}" fill="#ece6da"/>`,
    `<rect y="${floor}" width="${width}" height="${height - floor}" fill="#c8b79a"/>`,
    ...photos,
    "</svg>",
    "",
  ].join("\n");
}
