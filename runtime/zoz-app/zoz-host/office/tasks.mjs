// The work the office's children do: checking and storing a character photo, and
// composing a room picture from the photos stored at that moment.
import { dataUrl, imageContent, listImages, storeImage } from "./store.mjs";
import { imageFormat } from "./image_format.mjs";
import { MAX_IMAGE_SIDE, photoSourceBytes } from "./photo_source.mjs";
import { roomSvg } from "./room_picture.mjs";

function preparePhoto({ imageId, src }) {
  const { bytes, declaredType } = photoSourceBytes(src);
  const { mimeType, width, height } = imageFormat(bytes);
  if (declaredType !== null && declaredType !== mimeType) {
    throw new Error(
      `Il tipo dichiarato (${declaredType}) non corrisponde al contenuto (${mimeType})`,
    );
  }
  if (width > MAX_IMAGE_SIDE || height > MAX_IMAGE_SIDE) {
    throw new Error(
      `Immagine troppo grande: ${width} × ${height} pixel, al massimo ${MAX_IMAGE_SIDE} × ${MAX_IMAGE_SIDE}`,
    );
  }
  const record = {
    imageId,
    mimeType,
    width,
    height,
    bytes: bytes.length,
    createdAt: new Date().toISOString(),
  };
  storeImage("photos", record, bytes);
  return { imageId, mimeType, width, height, bytes: bytes.length };
}

// Oldest first, so that a room's places stay as photos are added.
function prepareRoom({ imageId }) {
  const photos = listImages("photos")
    .reverse()
    .map((record) => ({ record, content: imageContent("photos", record) }))
    .filter(({ content }) => content !== null);
  const svg = roomSvg(photos.map(({ record, content }) => dataUrl(record.mimeType, content)));
  const photoIds = photos.map(({ record }) => record.imageId);
  storeImage(
    "rooms",
    { imageId, mimeType: "image/svg+xml", createdAt: new Date().toISOString(), photoIds },
    Buffer.from(svg),
  );
  return { imageId, photoCount: photoIds.length };
}

export const officeTasks = { preparePhoto, prepareRoom };
