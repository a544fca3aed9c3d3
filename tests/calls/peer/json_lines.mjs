// The JSON-lines protocol of the call tests' helper processes: commands on stdin, handled one
// at a time in arrival order; what they see goes out on stdout, "ready" first.
import readline from 'node:readline';

export const out = (message) => process.stdout.write(JSON.stringify(message) + '\n');

export function serve(handle) {
  const lines = readline.createInterface({ input: process.stdin });
  let queue = Promise.resolve();
  lines.on('line', (line) => {
    if (!line.trim()) return;
    const command = JSON.parse(line);
    queue = queue.then(() => handle(command)).catch((e) => out({ event: 'error', message: String(e) }));
  });
  lines.on('close', () => queue.then(() => process.exit(0)));
  out({ event: 'ready' });
}
