// Starts Janus with a configuration folder of its own: the HTTP transport on loopback only, no
// admin API, no STUN, ICE on one address, and only the echo test and video room plugins.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

const LIBRARIES = '/usr/lib/x86_64-linux-gnu/janus';

// One folder of links to the given libraries, so that Janus loads those and nothing else.
function linkFolder(dir, name, libraries) {
  const folder = path.join(dir, name);
  fs.mkdirSync(folder);
  for (const library of libraries) fs.symlinkSync(path.join(LIBRARIES, library), path.join(folder, path.basename(library)));
  return folder;
}

function writeConfiguration(dir, { port, address, room, h264Room }) {
  const plugins = linkFolder(dir, 'plugins', ['plugins/libjanus_echotest.so', 'plugins/libjanus_videoroom.so']);
  const transports = linkFolder(dir, 'transports', ['transports/libjanus_http.so']);
  const none = linkFolder(dir, 'none', []);
  const files = {
    'janus.jcfg': `general: {
  configs_folder = "${dir}"
  plugins_folder = "${plugins}"
  transports_folder = "${transports}"
  events_folder = "${none}"
  loggers_folder = "${none}"
  debug_level = 3
  debug_colors = false
  interface = "${address}"
}
media: { ipv6 = false }
nat: { ice_enforce_list = "${address}" }
events: { broadcast = false }
`,
    'janus.transport.http.jcfg': `general: {
  http = true
  port = ${port}
  ip = "127.0.0.1"
  https = false
}
admin: {
  admin_http = false
  admin_https = false
}
`,
    'janus.plugin.echotest.jcfg': 'general: {\n}\n',
    'janus.plugin.videoroom.jcfg': `general: {
}
room-${room}: {
  description = "calls"
  publishers = 4
}
room-${h264Room}: {
  description = "calls in H.264"
  publishers = 4
  videocodec = "h264"
}
`,
  };
  for (const [name, text] of Object.entries(files)) fs.writeFileSync(path.join(dir, name), text);
}

async function answering(url, janus) {
  for (;;) {
    if (janus.exitCode !== null || janus.signalCode !== null) throw new Error('janus exited at start');
    try {
      const reply = await fetch(url + '/info');
      if (reply.ok) return;
    } catch {
      // not listening yet
    }
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

// Resolves once the HTTP API answers; Janus's log goes to our standard error.
export async function startJanus(options) {
  // The namespace's runtime folder goes with the namespace, whatever becomes of us.
  const parent = process.env.XDG_RUNTIME_DIR ?? os.tmpdir();
  const dir = fs.mkdtempSync(path.join(parent, 'janus-'));
  writeConfiguration(dir, options);
  const janus = spawn('/usr/bin/janus', ['-C', path.join(dir, 'janus.jcfg'), '-F', dir, '-o'], {
    stdio: ['ignore', process.stderr, process.stderr],
  });
  const stop = () => {
    janus.kill('SIGKILL');
    fs.rmSync(dir, { recursive: true, force: true });
  };
  process.on('exit', stop);
  const url = `http://127.0.0.1:${options.port}/janus`;
  await answering(url, janus);
  return { url, janus };
}
