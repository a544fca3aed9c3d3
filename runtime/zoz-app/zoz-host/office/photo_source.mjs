// The bytes of a character photo's `src`: a base64 data URL of an allowed image type,
// or the absolute path of a regular local file. Nothing is ever fetched.
import { closeSync, constants, fstatSync, openSync, readSync } from "node:fs";
import { isAbsolute } from "node:path";

export const MAX_IMAGE_BYTES = 8 * 1024 * 1024;
export const MAX_IMAGE_SIDE = 4096;
export const TOO_LARGE = "Immagine troppo grande: al massimo 8 MiB";
export const DECLARED_TYPES = ["image/png", "image/jpeg", "image/webp"];

const SCHEME = /^([A-Za-z][A-Za-z0-9+.-]*):/;
// The longest data URL header counted with its base64: a generous bound for parameters.
const MAX_HEADER = 1024;
const MAX_SOURCE = MAX_HEADER + Math.ceil(MAX_IMAGE_BYTES / 3) * 4;

// A text far beyond any allowed image is refused before anything reads it.
export function checkedSource(src) {
  if (typeof src !== "string" || src === "")
    throw new Error("Il campo src deve essere un testo non vuoto");
  if (src.length > MAX_SOURCE) throw new Error(TOO_LARGE);
  return src;
}

function decodedLength(base64) {
  const padding = base64.endsWith("==") ? 2 : base64.endsWith("=") ? 1 : 0;
  return (base64.length / 4) * 3 - padding;
}

function fromDataUrl(src) {
  const comma = src.indexOf(",");
  const header = comma === -1 ? "" : src.slice(5, comma).toLowerCase();
  const parameters = header.split(";");
  if (comma === -1 || comma > MAX_HEADER || parameters.at(-1) !== "base64") {
    throw new Error("L'URL data dell'immagine deve essere nella forma data:<tipo>;base64,<dati>");
  }
  const declaredType = parameters[0];
  if (!DECLARED_TYPES.includes(declaredType)) {
    throw new Error(
      `Tipo d'immagine non ammesso: ${declaredType || "nessuno"} (servono image/png, image/jpeg o image/webp)`,
    );
  }
  const base64 = src.slice(comma + 1);
  const invalid = new Error("Dati base64 dell'immagine non validi");
  if (base64.length % 4 !== 0) throw invalid;
  const expected = decodedLength(base64);
  if (expected > MAX_IMAGE_BYTES) throw new Error(TOO_LARGE);
  // The decoder skips what is not base64: any such letter makes the bytes fewer.
  const bytes = Buffer.from(base64, "base64");
  if (bytes.length !== expected) throw invalid;
  return { bytes, declaredType };
}

function fromFile(path) {
  let fd;
  try {
    // Non-blocking, so that a FIFO cannot hold the open; links are followed.
    fd = openSync(path, constants.O_RDONLY | constants.O_NONBLOCK | constants.O_NOCTTY);
  } catch (error) {
    throw new Error(
      error?.code === "ENOENT"
        ? `File dell'immagine non trovato: ${path}`
        : `File dell'immagine non leggibile: ${path}`,
    );
  }
  try {
    const stat = fstatSync(fd);
    if (!stat.isFile())
      throw new Error(`Il percorso dell'immagine non è un file regolare: ${path}`);
    if (stat.size > MAX_IMAGE_BYTES) throw new Error(TOO_LARGE);
    // One byte more than allowed shows a file that grew meanwhile.
    const buffer = Buffer.allocUnsafe(MAX_IMAGE_BYTES + 1);
    let filled = 0;
    for (let got = 1; got > 0 && filled < buffer.length; filled += got) {
      got = readSync(fd, buffer, filled, buffer.length - filled, null);
    }
    if (filled > MAX_IMAGE_BYTES) throw new Error(TOO_LARGE);
    return { bytes: buffer.subarray(0, filled), declaredType: null };
  } finally {
    closeSync(fd);
  }
}

// { bytes, declaredType } (declaredType: the data URL's type, null for a file).
export function photoSourceBytes(src) {
  checkedSource(src);
  const scheme = SCHEME.exec(src)?.[1].toLowerCase();
  if (scheme === "data") return fromDataUrl(src);
  if (scheme !== undefined) {
    throw new Error(
      `Sono ammessi solo URL data: o percorsi assoluti di file locali, non ${scheme}:`,
    );
  }
  if (!isAbsolute(src)) throw new Error(`Il percorso dell'immagine deve essere assoluto: ${src}`);
  return fromFile(src);
}
