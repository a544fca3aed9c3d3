// "prepareOfficeCharacterPhoto" checks and stores a photo in an office child;
// "readOfficeCharacterPhoto" and "removeOfficeCharacterPhoto" work on stored ones.
import { prepareImage } from "../office/prepare_image.mjs";
import { checkedSource } from "../office/photo_source.mjs";
import { checkedImageId, discardImage, storedImage } from "../office/store.mjs";

function prepareOfficeCharacterPhoto(request) {
  return prepareImage("photos", { task: "preparePhoto", src: checkedSource(request.src) });
}

function readOfficeCharacterPhoto(request) {
  const imageId = checkedImageId(request.imageId);
  const photo = storedImage("photos", imageId);
  if (!photo) throw new Error("Foto non trovata");
  return { imageId, mimeType: photo.record.mimeType, dataUrl: photo.dataUrl };
}

function removeOfficeCharacterPhoto(request) {
  return { removed: discardImage("photos", checkedImageId(request.imageId)) };
}

export const officePhotoMethods = {
  prepareOfficeCharacterPhoto,
  readOfficeCharacterPhoto,
  removeOfficeCharacterPhoto,
};
