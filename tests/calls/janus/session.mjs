// One session of Janus's HTTP API: plugin handles, messages whose answer may come later, and
// the long poll that brings every event.
let transactions = 0;
const nextTransaction = () => `t${++transactions}`;

export class JanusSession {
  // `onEvent` gets every event that answers no request of ours.
  static async create(url, onEvent) {
    const session = new JanusSession(url, onEvent);
    const reply = await session.post(url, { janus: 'create' });
    session.url = `${url}/${reply.data.id}`;
    session.poll();
    return session;
  }

  constructor(url, onEvent) {
    this.url = url;
    this.onEvent = onEvent;
    this.waiting = new Map();
    this.ended = false;
  }

  async post(url, request) {
    const transaction = nextTransaction();
    // Waiting before the request goes: the long poll may bring the answer before the ack.
    const later = new Promise((resolve) => this.waiting.set(transaction, resolve));
    const reply = await (
      await fetch(url, { method: 'POST', body: JSON.stringify({ ...request, transaction }) })
    ).json();
    if (reply.janus === 'ack') return later;
    this.waiting.delete(transaction);
    if (reply.janus === 'error') throw new Error(`${request.janus}: ${reply.error.reason}`);
    return reply;
  }

  // The handle's id.
  async attach(plugin) {
    return (await this.post(this.url, { janus: 'attach', plugin })).data.id;
  }

  // The plugin's answer: at once for a synchronous request, else its event.
  message(handle, body, jsep) {
    return this.post(`${this.url}/${handle}`, { janus: 'message', body, ...(jsep ? { jsep } : {}) });
  }

  async poll() {
    while (!this.ended) {
      let events;
      try {
        events = await (await fetch(`${this.url}?maxev=10`)).json();
      } catch (error) {
        this.ended = true;
        this.onEvent({ janus: 'unreachable', reason: String(error) });
        return;
      }
      for (const event of Array.isArray(events) ? events : [events]) {
        const answer = this.waiting.get(event.transaction);
        if (answer) {
          this.waiting.delete(event.transaction);
          answer(event);
        } else if (event.janus !== 'keepalive') {
          this.onEvent(event);
        }
      }
    }
  }
}
