// Methods whose module loads when one of them is first asked, so that an engine at
// rest holds only what it was asked for. load() gives the module's method table.
export function onFirstCall(load, names) {
  let table = null;
  const handler = (name) => async (request, context) => {
    table ??= await load();
    return table[name](request, context);
  };
  return Object.fromEntries(names.map((name) => [name, handler(name)]));
}
