// The JSON-lines protocol of the call tests' helper processes: commands on stdin, handled one
// at a time in arrival order; what they see, and a handler's answer if it gives one, goes out
// on stdout, "ready" first. Once stdin ends and the last command is handled, `closed` runs.
import readline from 'node:readline';

export const out = (message) => process.stdout.write(JSON.stringify(message) + '\n');

export function serve(handle, { closed = () => process.exit(0) } = {}) {
  const lines = readline.createInterface({ input: process.stdin });
  let queue = Promise.resolve();
  lines.on('line', (line) => {
    if (!line.trim()) return;
    const command = JSON.parse(line);
    queue = queue
      .then(() => handle(command))
      .then((answer) => answer && out(answer))
      .catch((e) => out({ event: 'error', message: String(e) }));
  });
  lines.on('close', () => queue.then(closed));
  out({ event: 'ready' });
}
