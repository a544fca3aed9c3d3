// An independent WebRTC peer for the call tests, driven by JSON lines on stdin; what it sees
// goes out as JSON lines on stdout. Non-trickle: descriptions carry gathered candidates (ice.mjs
// adds the trickle steps).
import wrtc from '@roamhq/wrtc';
import { out, serve } from './json_lines.mjs';
import { announceCandidates, iceOp } from './ice.mjs';
import { mediaReport, stopSinks, watchTracks } from './media_sinks.mjs';
import { mediaCommand } from './media.mjs';
import { gathered, reportChannel } from './peer_channel.mjs';

const { RTCPeerConnection } = wrtc;

let pc = null;
let channel = null;
let echo = false;

function wireChannel(ch) {
  channel = ch;
  reportChannel(ch, out, (text) => echo && (ch.send(text), true));
}

function open(servers, policy) {
  const connection = new RTCPeerConnection({
    iceServers: servers ?? [],
    iceTransportPolicy: policy ?? 'all',
  });
  announceCandidates(connection, out);
  connection.onconnectionstatechange = () =>
    out({ event: 'connection', state: connection.connectionState });
  connection.ondatachannel = (e) => wireChannel(e.channel);
  watchTracks(connection);
  pc = connection;
}

// Two local peers doing the gathered, non-trickle flow, for the benchmark's comparison.
async function selfBench(count) {
  const start = process.hrtime.bigint();
  const a = new RTCPeerConnection({ iceServers: [] });
  const b = new RTCPeerConnection({ iceServers: [] });
  const connected = new Promise((resolve) => {
    a.onconnectionstatechange = () => a.connectionState === 'connected' && resolve();
  });
  const chA = a.createDataChannel('office-chat');
  const chB = new Promise((resolve) => (b.ondatachannel = (e) => resolve(e.channel)));
  await a.setLocalDescription(await a.createOffer());
  await gathered(a);
  await b.setRemoteDescription(a.localDescription);
  await b.setLocalDescription(await b.createAnswer());
  await gathered(b);
  await a.setRemoteDescription(b.localDescription);
  await connected;
  const connectMs = Number(process.hrtime.bigint() - start) / 1e6;
  const remote = await chB;
  remote.onmessage = (e) => remote.send(e.data);
  if (chA.readyState !== 'open') await new Promise((r) => (chA.onopen = r));
  const trips = [];
  for (let i = 0; i < count; i++) {
    const sent = process.hrtime.bigint();
    await new Promise((resolve) => {
      chA.onmessage = resolve;
      chA.send('ping ' + i);
    });
    trips.push(Number(process.hrtime.bigint() - sent) / 1e6);
  }
  trips.sort((x, y) => x - y);
  a.close();
  b.close();
  out({ event: 'bench', connectMs, roundTripMs: trips[Math.floor(trips.length / 2)] });
}

async function handle(command) {
  switch (command.op) {
    case 'open':
      open(command.iceServers, command.policy);
      break;
    case 'offer': {
      if (command.channel) wireChannel(pc.createDataChannel(command.channel));
      for (const kind of command.media ?? []) pc.addTransceiver(kind);
      await pc.setLocalDescription(await pc.createOffer());
      await gathered(pc);
      out({ event: 'offer', sdp: pc.localDescription.sdp });
      break;
    }
    case 'answer': {
      await pc.setRemoteDescription({ type: 'offer', sdp: command.sdp });
      await pc.setLocalDescription(await pc.createAnswer());
      await gathered(pc);
      out({ event: 'answer', sdp: pc.localDescription.sdp });
      break;
    }
    case 'remote':
      await pc.setRemoteDescription({ type: 'answer', sdp: command.sdp });
      out({ event: 'remote-set' });
      break;
    case 'set-direction':
      for (const transceiver of pc.getTransceivers()) transceiver.direction = command.direction;
      out({ event: 'direction-set' });
      break;
    case 'send':
      channel.send(command.text);
      break;
    case 'send-binary':
      channel.send(new Uint8Array(Buffer.from(command.text)));
      break;
    case 'create-channel':
      wireChannel(pc.createDataChannel(command.label));
      break;
    case 'echo':
      echo = Boolean(command.on);
      out({ event: 'echo', on: echo });
      break;
    case 'media':
      out({ event: 'media', tracks: await mediaReport(pc) });
      break;
    case 'close':
      stopSinks();
      if (pc) pc.close();
      pc = null;
      channel = null;
      out({ event: 'closed' });
      break;
    case 'self-bench':
      await selfBench(command.count ?? 1000);
      break;
    default:
      if (mediaCommand(command, pc, out)) break;
      if (!(await iceOp({ ...command, wire: wireChannel }, pc, out)))
        out({ event: 'error', message: 'unknown op ' + command.op });
  }
}

serve(handle);
