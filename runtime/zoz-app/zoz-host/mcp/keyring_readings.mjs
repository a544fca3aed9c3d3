// Keyring values kept while a list of the MCP index stays the same reading: every
// change to what the keyring holds for MCP rewrites the index. A failed lookup is
// tried again next time.
export function keyringReadings(index, list) {
  const readings = new WeakMap();
  return (name, lookup) => {
    const listed = index.entries(list);
    if (!readings.has(listed)) readings.set(listed, new Map());
    const known = readings.get(listed);
    if (!known.has(name)) {
      const reading = lookup();
      reading.catch(() => known.delete(name));
      known.set(name, reading);
    }
    return known.get(name);
  };
}
