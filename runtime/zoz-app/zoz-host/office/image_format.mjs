// Recognises PNG, JPEG and WebP by their signature bytes and reads the picture's
// size from the header; nothing else of the image is decoded.

export const TRUNCATED = "Intestazione dell'immagine troncata o non valida";
const UNKNOWN = "Formato d'immagine non ammesso: servono PNG, JPEG o WebP";

const ascii = (text) => [...text].map((letter) => letter.charCodeAt(0));

// Start-of-frame markers, which carry the size; the others of C0..CF are not frames.
const JPEG_FRAMES = new Set([
  0xc0, 0xc1, 0xc2, 0xc3, 0xc5, 0xc6, 0xc7, 0xc9, 0xca, 0xcb, 0xcd, 0xce, 0xcf,
]);
// Markers without a length: TEM and the restart markers.
const JPEG_STANDALONE = new Set([0x01, 0xd0, 0xd1, 0xd2, 0xd3, 0xd4, 0xd5, 0xd6, 0xd7]);

function pngSize(bytes) {
  if (bytes.length < 24 || bytes.toString("latin1", 12, 16) !== "IHDR") return null;
  return { width: bytes.readUInt32BE(16), height: bytes.readUInt32BE(20) };
}

function jpegSize(bytes) {
  let at = 2;
  while (at + 4 <= bytes.length) {
    if (bytes[at] !== 0xff) return null;
    const marker = bytes[at + 1];
    if (marker === 0xff) {
      at += 1; // fill byte
      continue;
    }
    if (JPEG_STANDALONE.has(marker)) {
      at += 2;
      continue;
    }
    const length = bytes.readUInt16BE(at + 2);
    // A scan or the end before any frame, or a length that would not move on.
    if (marker === 0xda || marker === 0xd9 || marker === 0xd8 || length < 2) return null;
    if (JPEG_FRAMES.has(marker)) {
      if (length < 7 || at + 9 > bytes.length) return null;
      return { height: bytes.readUInt16BE(at + 5), width: bytes.readUInt16BE(at + 7) };
    }
    at += 2 + length;
  }
  return null;
}

function webpSize(bytes) {
  if (bytes.length < 16) return null;
  switch (bytes.toString("latin1", 12, 16)) {
    case "VP8X":
      if (bytes.length < 30) return null;
      return { width: 1 + bytes.readUIntLE(24, 3), height: 1 + bytes.readUIntLE(27, 3) };
    case "VP8L": {
      if (bytes.length < 25 || bytes[20] !== 0x2f) return null;
      const bits = bytes.readUInt32LE(21);
      return { width: 1 + (bits & 0x3fff), height: 1 + ((bits >>> 14) & 0x3fff) };
    }
    case "VP8 ":
      if (bytes.length < 30 || bytes[23] !== 0x9d || bytes[24] !== 0x01 || bytes[25] !== 0x2a)
        return null;
      return { width: bytes.readUInt16LE(26) & 0x3fff, height: bytes.readUInt16LE(28) & 0x3fff };
    default:
      return null;
  }
}

// Signatures: byte values, null where any byte may stand.
const FORMATS = [
  { mimeType: "image/png", signature: [0x89, ...ascii("PNG\r\n"), 0x1a, 0x0a], size: pngSize },
  { mimeType: "image/jpeg", signature: [0xff, 0xd8, 0xff], size: jpegSize },
  {
    mimeType: "image/webp",
    signature: [...ascii("RIFF"), null, null, null, null, ...ascii("WEBP")],
    size: webpSize,
  },
];

// "whole", "start" (the bytes end inside the signature) or "no".
function signatureMatch(bytes, signature) {
  const compared = Math.min(bytes.length, signature.length);
  for (let i = 0; i < compared; i += 1) {
    if (signature[i] !== null && bytes[i] !== signature[i]) return "no";
  }
  return compared === signature.length ? "whole" : "start";
}

// { mimeType, width, height }, or throws the fault in Italian.
export function imageFormat(bytes) {
  let truncated = false;
  for (const format of FORMATS) {
    const match = signatureMatch(bytes, format.signature);
    if (match === "start") truncated = true;
    if (match !== "whole") continue;
    const size = format.size(bytes);
    if (!size || size.width < 1 || size.height < 1) throw new Error(TRUNCATED);
    return { mimeType: format.mimeType, ...size };
  }
  throw new Error(truncated ? TRUNCATED : UNKNOWN);
}
