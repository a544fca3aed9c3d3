// Trickle ICE and statistics for the test peer: descriptions without waiting for gathering,
// remote candidates one by one, and the peer's own statistics report.

// Answers whether it handled the command.
export async function iceOp(command, pc, out) {
  switch (command.op) {
    case 'offer-now':
      if (command.channel) command.wire(pc.createDataChannel(command.channel));
      await pc.setLocalDescription(await pc.createOffer());
      out({ event: 'offer', sdp: pc.localDescription.sdp });
      return true;
    case 'answer-now':
      await pc.setRemoteDescription({ type: 'offer', sdp: command.sdp });
      await pc.setLocalDescription(await pc.createAnswer());
      out({ event: 'answer', sdp: pc.localDescription.sdp });
      return true;
    case 'add-candidate':
      await pc.addIceCandidate(command.candidate);
      out({ event: 'candidate-added' });
      return true;
    case 'stats': {
      const report = [];
      (await pc.getStats()).forEach((entry) => report.push(entry));
      out({ event: 'stats', report });
      return true;
    }
    case 'stats-bench': {
      const times = [];
      for (let i = 0; i < (command.count ?? 100); i++) {
        const start = process.hrtime.bigint();
        await pc.getStats();
        times.push(Number(process.hrtime.bigint() - start) / 1e6);
      }
      times.sort((x, y) => x - y);
      out({ event: 'stats-bench', medianMs: times[Math.floor(times.length / 2)] });
      return true;
    }
    default:
      return false;
  }
}

// Every local candidate as the interface's record.
export function announceCandidates(connection, out) {
  connection.onicecandidate = (e) => {
    if (!e.candidate || !e.candidate.candidate) return;
    const { candidate, sdpMid, sdpMLineIndex } = e.candidate;
    out({ event: 'candidate', candidate, sdpMid, sdpMLineIndex });
  };
}
