// Reads started at once: their values in order, or the first failure in that order.
export async function together(values) {
  const settled = await Promise.allSettled(values);
  const failed = settled.find((outcome) => outcome.status === "rejected");
  if (failed !== undefined) throw failed.reason;
  return settled.map((outcome) => outcome.value);
}
