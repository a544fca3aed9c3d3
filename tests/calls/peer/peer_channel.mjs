// What both test peers share (@roamhq/wrtc in Node, and chromium's page): the wait for ICE
// gathering, and the chat channel's states and messages reported as events through `out`.
export function gathered(connection) {
  if (connection.iceGatheringState === 'complete') return Promise.resolve();
  return new Promise((resolve) => {
    connection.addEventListener('icegatheringstatechange', () => {
      if (connection.iceGatheringState === 'complete') resolve();
    });
  });
}

// `takeText` may take a text message instead of reporting it, by answering true.
export function reportChannel(ch, out, takeText = () => false) {
  out({ event: 'channel', label: ch.label, state: ch.readyState });
  ch.onopen = () => out({ event: 'channel', label: ch.label, state: 'open' });
  ch.onclose = () => out({ event: 'channel', label: ch.label, state: 'closed' });
  ch.onmessage = (e) => {
    const binary = typeof e.data !== 'string';
    if (!binary && takeText(e.data)) return;
    out({ event: 'message', text: binary ? null : e.data, binary });
  };
}
