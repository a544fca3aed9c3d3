// A JPEG snapshot drawn into a canvas, as the interface shows one: its size and centre pixel.
window.e2eFrameCentre = async (frame) => {
  const image = await createImageBitmap(new Blob([frame], { type: "image/jpeg" }));
  const canvas = document.createElement("canvas");
  canvas.width = image.width;
  canvas.height = image.height;
  const context = canvas.getContext("2d");
  context.drawImage(image, 0, 0);
  const centre = Array.from(context.getImageData(image.width >> 1, image.height >> 1, 1, 1).data);
  return { width: image.width, height: image.height, centre };
};
