// Timing for the engine benchmarks: medians of many runs, the engine beside bare.
export const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

export async function timed(work) {
  const start = performance.now();
  await work();
  return performance.now() - start;
}

// {engineMedianMs, bareMedianMs, ratio} of two lists of milliseconds.
export function besideBare(throughEngine, bare) {
  const engineMedianMs = median(throughEngine);
  const bareMedianMs = median(bare);
  return { engineMedianMs, bareMedianMs, ratio: engineMedianMs / bareMedianMs };
}
