// A queue per key: each piece of work starts when the one before it has settled.
const tails = new Map();

export async function withLock(key, work) {
  const before = tails.get(key) ?? Promise.resolve();
  let release;
  const mine = new Promise((resolve) => {
    release = resolve;
  });
  const tail = before.then(() => mine);
  tails.set(key, tail);
  await before;
  try {
    return await work();
  } finally {
    release();
    if (tails.get(key) === tail) tails.delete(key);
  }
}
