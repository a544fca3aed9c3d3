// What the peer receives, read through wrtc's nonstandard sinks: per track its ids, whether it
// ended and its transceiver's negotiated direction, how many frames or sound chunks came, how
// long ago the last one came, the colours of the last frame and the pitch of the last second
// of sound.
import wrtc from '@roamhq/wrtc';

const { RTCVideoSink, RTCAudioSink } = wrtc.nonstandard;
const received = [];
const now = () => Number(process.hrtime.bigint() / 1000000n);

// Mean Y, U and V of a block around (fx, fy), fractions of the frame.
function colourAt(frame, fx, fy) {
  const { width, height, data } = frame;
  const cw = width >> 1;
  const ch = height >> 1;
  const cx = Math.floor((fx * width) / 2);
  const cy = Math.floor((fy * height) / 2);
  let y = 0, u = 0, v = 0, n = 0;
  for (let dy = -2; dy <= 2; dy++) {
    for (let dx = -2; dx <= 2; dx++) {
      const px = Math.min(cw - 1, Math.max(0, cx + dx));
      const py = Math.min(ch - 1, Math.max(0, cy + dy));
      y += data[py * 2 * width + px * 2];
      u += data[width * height + py * cw + px];
      v += data[width * height + cw * ch + py * cw + px];
      n++;
    }
  }
  return [Math.round(y / n), Math.round(u / n), Math.round(v / n)];
}

function watchVideo(entry, track) {
  const sink = new RTCVideoSink(track);
  sink.onframe = ({ frame }) => {
    entry.count++;
    entry.last = now();
    entry.width = frame.width;
    entry.height = frame.height;
    entry.left = colourAt(frame, 0.2, 0.5);
    entry.right = colourAt(frame, 0.8, 0.5);
  };
  return sink;
}

// Every chunk played out (chunks), and zero crossings and loudness over the last second of
// chunks that were not silent (count), kept per chunk so each costs only its own samples.
function watchAudio(entry, track) {
  const sink = new RTCAudioSink(track);
  const recent = []; // per sounding chunk: [samples, crossings]
  let windowSamples = 0;
  let windowCrossings = 0;
  let previous = 0;
  sink.ondata = ({ samples, sampleRate, channelCount }) => {
    entry.chunks++;
    let energy = 0;
    let crossings = 0;
    let frames = 0;
    for (let i = 0; i < samples.length; i += channelCount) {
      const s = samples[i];
      energy += s * s;
      if ((previous < 0) !== (s < 0)) crossings++;
      previous = s;
      frames++;
    }
    const rms = Math.sqrt(energy / Math.max(1, frames));
    if (rms < 30) return;
    entry.count++;
    entry.last = now();
    recent.push([frames, crossings]);
    windowSamples += frames;
    windowCrossings += crossings;
    while (windowSamples - recent[0][0] >= sampleRate) {
      const [oldFrames, oldCrossings] = recent.shift();
      windowSamples -= oldFrames;
      windowCrossings -= oldCrossings;
    }
    entry.pitch = Math.round((windowCrossings / 2) * (sampleRate / windowSamples));
    entry.rms = Math.round(rms);
  };
  return sink;
}

export function watchTracks(connection) {
  connection.addEventListener('track', (e) => {
    const entry = {
      kind: e.track.kind,
      id: e.track.id,
      streams: e.streams.map((s) => s.id),
      mid: e.transceiver ? e.transceiver.mid : null,
      count: 0,
      last: 0,
    };
    if (e.track.kind === 'audio') entry.chunks = 0;
    entry.sink = e.track.kind === 'video' ? watchVideo(entry, e.track) : watchAudio(entry, e.track);
    entry.track = e.track;
    entry.transceiver = e.transceiver;
    received.push(entry);
  });
}

// With each track, the packets its m-line received so far.
export async function mediaReport(connection) {
  const packets = {};
  if (connection) {
    (await connection.getStats()).forEach((s) => {
      if (s.type === 'inbound-rtp') packets[s.mid ?? s.kind] = s.packetsReceived;
    });
  }
  const at = now();
  return received.map(({ sink, last, track, transceiver, ...seen }) => ({
    ...seen,
    ended: track.readyState === 'ended',
    currentDirection: transceiver ? transceiver.currentDirection : null,
    agoMs: last ? at - last : null,
    packets: packets[seen.mid] ?? packets[seen.kind] ?? 0,
  }));
}

export function stopSinks() {
  for (const entry of received.splice(0)) entry.sink.stop();
}
