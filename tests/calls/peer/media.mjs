// Media abilities of the test peer: wrtc's nonstandard sources send a solid colour (with a
// moving bar when asked) and a sine tone; a video sink counts what a receiving peer gets.
import wrtc from '@roamhq/wrtc';

const { RTCVideoSource, RTCAudioSource, RTCVideoSink, rgbaToI420 } = wrtc.nonstandard;
const { MediaStream } = wrtc;

const timers = [];
const sinks = [];
let framesReceived = 0;

function solidPicture(width, height, color) {
  const rgba = new Uint8ClampedArray(width * height * 4);
  for (let at = 0; at < rgba.length; at += 4) rgba.set([...color, 255], at);
  const i420 = new Uint8ClampedArray(width * height * 1.5);
  rgbaToI420({ width, height, data: rgba }, { width, height, data: i420 });
  return i420;
}

// The solid picture with a bar of inverted brightness from column `bar`.
function withBar(still, width, height, bar) {
  const frame = Uint8ClampedArray.from(still);
  for (let y = 0; y < height; y++) {
    for (let x = bar; x < Math.min(width, bar + width / 8); x++) frame[y * width + x] = 255 - frame[y * width + x];
  }
  return frame;
}

function sendVideo(pc, stream, { width, height, color, fps = 15, moving = false }) {
  const source = new RTCVideoSource();
  const track = source.createTrack();
  pc.addTrack(track, stream);
  const still = solidPicture(width, height, color);
  let frame = 0;
  timers.push(
    setInterval(() => {
      const data = moving ? withBar(still, width, height, (frame * 8) % width) : still;
      source.onFrame({ width, height, data });
      frame++;
    }, 1000 / fps),
  );
  return track.id;
}

function sendTone(pc, stream, { frequency = 440 }) {
  const source = new RTCAudioSource();
  const track = source.createTrack();
  pc.addTrack(track, stream);
  const rate = 48000;
  const perFrame = rate / 100;
  const start = process.hrtime.bigint();
  let sent = 0;
  // Every frame due since the start goes out, whatever the timer's pace.
  timers.push(
    setInterval(() => {
      const due = Number((process.hrtime.bigint() - start) / 10_000_000n);
      for (; sent <= due; sent++) {
        const samples = new Int16Array(perFrame);
        for (let i = 0; i < perFrame; i++) {
          const t = (sent * perFrame + i) / rate;
          samples[i] = Math.round(12000 * Math.sin(2 * Math.PI * frequency * t));
        }
        source.onData({ samples, sampleRate: rate, bitsPerSample: 16, channelCount: 1, numberOfFrames: perFrame });
      }
    }, 10),
  );
  return track.id;
}

// Handles the media ops; false for any other op.
export function mediaCommand(command, pc, out) {
  switch (command.op) {
    case 'send-media': {
      const stream = new MediaStream();
      const ids = {};
      if (command.video) ids.video = sendVideo(pc, stream, command.video);
      if (command.audio) ids.audio = sendTone(pc, stream, command.audio);
      out({ event: 'sending', stream: stream.id, ...ids });
      return true;
    }
    case 'sink-video':
      pc.addEventListener('track', (e) => {
        if (e.track.kind !== 'video') return;
        const sink = new RTCVideoSink(e.track);
        sink.onframe = () => framesReceived++;
        sinks.push(sink);
      });
      out({ event: 'sinking' });
      return true;
    case 'frames-received':
      out({ event: 'frames-received', count: framesReceived });
      return true;
    case 'stop-media':
      timers.splice(0).forEach(clearInterval);
      sinks.splice(0).forEach((sink) => sink.stop());
      out({ event: 'media-stopped' });
      return true;
    default:
      return false;
  }
}
