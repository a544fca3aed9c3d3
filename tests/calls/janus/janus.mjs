// Janus for the call tests, driven by JSON lines on stdin like the test peer: it starts its
// own Janus, attaches plugin handles by name and relays their messages and events as JSON
// lines on stdout.
import { out, serve } from '../peer/json_lines.mjs';
import { startJanus } from './server.mjs';
import { JanusSession } from './session.mjs';

const { url, janus } = await startJanus({ port: 8088, address: '10.231.0.2', room: 1000, h264Room: 1001 });
const names = new Map(); // handle id -> name
const handles = new Map(); // name -> handle id
const plugin = (event) => ({ data: event.plugindata?.data ?? null, jsep: event.jsep ?? null });
const session = await JanusSession.create(url, (event) =>
  out({ event: 'janus', handle: names.get(event.sender) ?? null, janus: event.janus, ...plugin(event) }),
);

async function handle(command) {
  switch (command.op) {
    case 'attach': {
      const id = await session.attach(command.plugin);
      handles.set(command.handle, id);
      names.set(id, command.handle);
      out({ event: 'attached', handle: command.handle });
      break;
    }
    case 'message': {
      const reply = await session.message(handles.get(command.handle), command.body, command.jsep);
      out({ event: 'reply', handle: command.handle, ...plugin(reply) });
      break;
    }
    case 'kill':
      janus.kill('SIGKILL');
      out({ event: 'killed' });
      break;
    default:
      out({ event: 'error', message: 'unknown op ' + command.op });
  }
}

serve(handle);
