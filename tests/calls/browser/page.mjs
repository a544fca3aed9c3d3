// The browser's side of a call: one RTCPeerConnection that browser_peer.mjs drives through
// window.peer; what it sees goes to window.report. Non-trickle: descriptions carry gathered
// candidates.
import { gathered, reportChannel } from './peer_channel.mjs';

const report = (message) => window.report(message);

let pc = null;
let channel = null;

function wireChannel(ch) {
  channel = ch;
  reportChannel(ch, report);
}

// With `videoCodec`, every video transceiver uses that codec only.
function limitVideo(videoCodec) {
  if (!videoCodec) return;
  const codecs = RTCRtpReceiver.getCapabilities('video').codecs.filter(
    (codec) => codec.mimeType.toLowerCase() === 'video/' + videoCodec.toLowerCase(),
  );
  for (const transceiver of pc.getTransceivers()) {
    if (transceiver.receiver.track.kind === 'video') transceiver.setCodecPreferences(codecs);
  }
}

// Sends the camera and microphone (the fake devices).
async function addMedia(media) {
  const stream = await navigator.mediaDevices.getUserMedia({
    audio: media.includes('audio'),
    video: media.includes('video'),
  });
  for (const track of stream.getTracks()) pc.addTrack(track, stream);
}

function trackInfo(track) {
  const { width = null, height = null } = track.getSettings();
  return { kind: track.kind, id: track.id, width, height };
}

// What each RTP stream carried, and the candidate pair in use.
async function statsSummary() {
  const report = await pc.getStats();
  const codecs = new Map();
  for (const stat of report.values()) {
    if (stat.type === 'codec') codecs.set(stat.id, stat.mimeType);
  }
  const rtp = (stat) => ({
    kind: stat.kind,
    mimeType: codecs.get(stat.codecId) ?? null,
    packets: stat.packetsSent ?? stat.packetsReceived,
    bytes: stat.bytesSent ?? stat.bytesReceived,
    frames: stat.framesEncoded ?? stat.framesDecoded ?? null,
    width: stat.frameWidth ?? null,
    height: stat.frameHeight ?? null,
    audioLevel: stat.audioLevel ?? null,
  });
  const summary = { outbound: [], inbound: [], pair: null };
  for (const stat of report.values()) {
    if (stat.type === 'outbound-rtp') summary.outbound.push(rtp(stat));
    if (stat.type === 'inbound-rtp') summary.inbound.push(rtp(stat));
    if (stat.type === 'transport' && stat.selectedCandidatePairId) {
      const pair = report.get(stat.selectedCandidatePairId);
      const local = report.get(pair.localCandidateId);
      const remote = report.get(pair.remoteCandidateId);
      summary.pair = { local: local.address, remote: remote.address };
    }
  }
  return summary;
}

window.peer = {
  open({ iceServers }) {
    pc = new RTCPeerConnection({ iceServers: iceServers ?? [] });
    pc.onconnectionstatechange = () => report({ event: 'connection', state: pc.connectionState });
    pc.ondatachannel = (e) => wireChannel(e.channel);
    // Received audio plays, as a page's <audio> would: chromium measures its level only then.
    pc.ontrack = (e) => {
      if (e.track.kind !== 'audio') return;
      const audio = new Audio();
      audio.srcObject = new MediaStream([e.track]);
      audio.play();
    };
  },
  async offer({ channel: label, media = [], videoCodec }) {
    if (label) wireChannel(pc.createDataChannel(label));
    if (media.length) await addMedia(media);
    limitVideo(videoCodec);
    await pc.setLocalDescription();
    await gathered(pc);
    const tracks = pc.getSenders().flatMap((s) => (s.track ? [trackInfo(s.track)] : []));
    return { event: 'offer', sdp: pc.localDescription.sdp, tracks };
  },
  async answer({ sdp, videoCodec }) {
    await pc.setRemoteDescription({ type: 'offer', sdp });
    limitVideo(videoCodec);
    await pc.setLocalDescription();
    await gathered(pc);
    return { event: 'answer', sdp: pc.localDescription.sdp };
  },
  async remote({ sdp }) {
    await pc.setRemoteDescription({ type: 'answer', sdp });
    return { event: 'remote-set' };
  },
  setDirection({ direction }) {
    for (const transceiver of pc.getTransceivers()) transceiver.direction = direction;
    return { event: 'direction-set' };
  },
  send({ text }) {
    channel.send(text);
  },
  async stats() {
    return { event: 'stats', summary: await statsSummary() };
  },
  close() {
    pc?.close();
    pc = null;
    channel = null;
    return { event: 'closed' };
  },
};
