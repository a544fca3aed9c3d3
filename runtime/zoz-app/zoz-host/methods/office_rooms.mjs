// "prepareOfficeRoomImage" composes a room picture in an office child;
// "readOfficeRoomImage" gives it whole or as the photos it shows, in grid order.
import { prepareImage } from "../office/prepare_image.mjs";
import { checkedImageId, isImageId, storedImage } from "../office/store.mjs";

function prepareOfficeRoomImage() {
  return prepareImage("rooms", { task: "prepareRoom" });
}

function readOfficeRoomImage(request) {
  const imageId = checkedImageId(request.imageId);
  if (typeof request.singleImage !== "boolean")
    throw new Error("Il campo singleImage deve essere un booleano");
  const room = storedImage("rooms", imageId);
  if (!room) throw new Error("Immagine della stanza non trovata");
  if (request.singleImage) return { imageId, images: [room.dataUrl] };
  const photoIds = Array.isArray(room.record.photoIds)
    ? room.record.photoIds.filter(isImageId)
    : [];
  // Photos removed since the room was composed are left out.
  const images = photoIds.map((photoId) => storedImage("photos", photoId)?.dataUrl).filter(Boolean);
  return { imageId, images };
}

export const officeRoomMethods = { prepareOfficeRoomImage, readOfficeRoomImage };
