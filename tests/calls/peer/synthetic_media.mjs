// Media that the test peer sends: a 440 Hz tone at 48 kHz, fed 10 ms at a time.
import wrtc from '@roamhq/wrtc';

const RATE = 48000;
const FRAMES = RATE / 100;

// Adds a track of `kind` fed with synthetic media; only "audio" is made.
export function sendSynthetic(connection, kind) {
  if (kind !== 'audio') throw new Error('no synthetic ' + kind);
  const source = new wrtc.nonstandard.RTCAudioSource();
  const track = source.createTrack();
  connection.addTransceiver(track, { direction: 'sendonly' });
  const samples = new Int16Array(FRAMES);
  let sent = 0;
  const timer = setInterval(() => {
    for (let i = 0; i < FRAMES; i++) samples[i] = 8000 * Math.sin((2 * Math.PI * 440 * (sent + i)) / RATE);
    sent += FRAMES;
    source.onData({ samples, sampleRate: RATE, bitsPerSample: 16, channelCount: 1, numberOfFrames: FRAMES });
  }, 10);
  timer.unref();
}
