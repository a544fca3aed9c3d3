// Runs one preparing job in an office child under a new image id; whatever a failed
// or interrupted child wrote under that id is removed again.
import { runOfficeTask } from "./processes.mjs";
import { discardImage, newImageId } from "./store.mjs";

export async function prepareImage(kind, job) {
  const imageId = newImageId();
  try {
    return await runOfficeTask({ ...job, imageId });
  } catch (error) {
    discardImage(kind, imageId);
    throw error;
  }
}
