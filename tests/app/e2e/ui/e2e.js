// Scenarios the end-to-end test starts with the event "e2e-run"; every outcome
// goes back to the test through the command "e2e_report".
(() => {
  const bridge = window.__RUVOVI__;
  const http = "%E2E_HTTP%";
  const report = (name, value) => bridge.invoke("e2e_report", { report: { name, value } });
  const outcome = (promise) => promise.then((value) => ({ ok: value }), (error) => ({ err: error }));
  const call = (command, args) => outcome(bridge.invoke("plugin:" + command, args));
  const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
  // The limit is generous: an agent's session runs at background weight, and on a small,
  // busy machine its program may take seconds to start.
  async function waitFor(check, ms = 30000) {
    const end = Date.now() + ms;
    while (Date.now() < end) {
      if (await check()) return true;
      await sleep(25);
    }
    return false;
  }
  const windows = () => bridge.invoke("e2e_windows");

  function pattern(size) {
    const data = new Uint8Array(size);
    for (let i = 0; i < size; ++i) data[i] = (i * 7 + (i >> 11)) & 255;
    return data;
  }
  function sameBytes(a, b) {
    if (a.length !== b.length) return false;
    for (let i = 0; i < a.length; ++i) if (a[i] !== b[i]) return false;
    return true;
  }

  // Each kind: start() sets the producer going, finished() says all came, end()
  // says what came: {delivered, exact} (exact: once each, in order).
  const floods = {
    // `seq` in a terminal: every line of it, in order, in the session's output.
    terminal(count) {
      let id = null;
      let text = "";
      let unlisten;
      const expected = Array.from({ length: count }, (_, i) => i + 1).join("\r\n") + "\r\nFLOOD-done";
      return {
        async start() {
          unlisten = await bridge.listen("terminal-data", (e) => { if (e.payload.id === id) text += e.payload.data; });
          id = await bridge.invoke("terminal_open", { cols: 80, rows: 24 });
          await bridge.invoke("terminal_write", { id, data: "seq " + count + "; printf 'FLOOD%s\\n' -done\n" });
        },
        finished: () => text.includes("FLOOD-done"),
        async end() {
          unlisten();
          await bridge.invoke("terminal_close", { id });
          const at = text.indexOf(expected);
          return { delivered: text.length, exact: at >= 0 && text.indexOf(expected, at + 1) < 0 };
        },
      };
    },
    // 64 sessions of the stand-in `claude` streaming at once, each its messages in order.
    // Each session's messages are checked as they come, so the page keeps no copy of them.
    sessions(count) {
      const sessions = 64;
      const run = "flood-" + Math.random() + "-";
      const next = new Array(sessions).fill(0);
      let inOrder = true;
      const ended = new Set();
      let unlisten;
      return {
        async start() {
          unlisten = await bridge.listen("zoz-event", (e) => {
            const p = e.payload;
            if (!p || typeof p.sessionKey !== "string" || !p.sessionKey.startsWith(run)) return;
            const n = Number(p.sessionKey.slice(run.length));
            if (p.type === "sessionEnded") ended.add(n);
            if (p.type !== "sessionEvent" || p.event.type !== "assistant") return;
            if (p.event.message.content[0].text !== "e" + next[n]) inOrder = false;
            next[n] += 1;
          });
          // All asked for at once, as the bare reader starts its programs.
          const starts = Array.from({ length: sessions }, (_, n) => {
            const input = { sessionKey: run + n, providerId: "claude-code", cwd: "/tmp", prompt: "FLOOD " + count };
            return outcome(bridge.invoke("zoz_prompt", { input }));
          });
          for (const started of await Promise.all(starts)) {
            if (started.err) throw new Error(started.err);
          }
        },
        finished: () => ended.size === sessions,
        async end() {
          unlisten();
          const delivered = next.reduce((sum, each) => sum + each, 0);
          return { delivered, exact: inOrder && next.every((each) => each === count) };
        },
      };
    },
    // A project run printing `seq`: its output lines, in order.
    "run-output"(count, cwd) {
      const lines = [];
      let stopped = false;
      let unlisten;
      return {
        async start() {
          unlisten = await bridge.listen("zoz-event", (e) => {
            const p = e.payload;
            if (p && p.type === "projectRunOutput") lines.push(...p.lines);
            if (p && p.type === "projectRun" && p.run.state === "stopped") stopped = true;
          });
          const started = await outcome(bridge.invoke("start_project_run", { cwd, command: "seq " + count }));
          if (started.err) throw new Error(started.err);
        },
        finished: () => stopped || lines.length >= count,
        async end() {
          await waitFor(() => stopped, 20000);
          unlisten();
          const numbers = lines.filter((line) => /^[0-9]+$/.test(line.trim()));
          return { delivered: numbers.length, exact: numbers.length === count && numbers.every((line, i) => line.trim() === String(i + 1)) };
        },
      };
    },
    // A native producer's channel messages, as a call's events come.
    channel(count) {
      const got = [];
      return {
        async start() {
          const channel = new bridge.Channel((message) => got.push(message.n));
          await bridge.invoke("e2e_flood", { count, size: 2000, channel });
        },
        finished: () => got.length >= count,
        async end() {
          await sleep(200);  // a message past the last would show
          return { delivered: got.length, exact: got.length === count && got.every((n, i) => n === i) };
        },
      };
    },
    // A native producer's events.
    events(count) {
      const got = [];
      let unlisten;
      return {
        async start() {
          unlisten = await bridge.listen("e2e-flood", (e) => got.push(e.payload.n));
          await bridge.invoke("e2e_flood", { count, size: 2000 });
        },
        finished: () => got.length >= count,
        async end() {
          await sleep(200);
          unlisten();
          return { delivered: got.length, exact: got.length === count && got.every((n, i) => n === i) };
        },
      };
    },
  };

  const scenarios = {
    async ping() {
      await report("pong", await bridge.invoke("e2e_caller"));
    },

    async commands() {
      await report("sync", await outcome(bridge.invoke("e2e_echo", { value: { a: 1, text: "è" } })));
      await report("async", await outcome(bridge.invoke("e2e_echo_async", { value: [1, "x"] })));
      await report("missing", await outcome(bridge.invoke("nope")));
      await report("args", await outcome(bridge.invoke("e2e_echo", {})));
      await report("bytes-args", await outcome(bridge.invoke("e2e_echo", bridge.bytes(new Uint8Array([1, 2])))));

      // Small arguments go as script messages, larger ones as requests: both ways answer alike.
      const made = await outcome(bridge.invoke("e2e_made_bytes", { count: 300 }));
      await report("bytes-answer", made.ok instanceof ArrayBuffer && sameBytes(new Uint8Array(made.ok),
                                   Uint8Array.from({ length: 300 }, (_, i) => i)) || made);
      const sizes = [0, 4000, 4096, 5000].map((n) => "è".repeat(n));
      const echoes = await Promise.all(sizes.map((text) => outcome(bridge.invoke("e2e_echo", { value: text }))));
      await report("sizes", echoes.map((echo, i) => echo.ok === sizes[i]));
      await report("bad-name", await outcome(bridge.invoke("%zz")));
      const big = "ruvovi-".repeat(800 * 1024);
      const echoed = await outcome(bridge.invoke("e2e_echo", { value: big }));
      await report("json-large", echoed.ok === big);
      const data = pattern(6 * 1024 * 1024);
      const back = await outcome(bridge.invoke("e2e_bytes", bridge.bytes(data)));
      await report("bytes-large", back.ok instanceof ArrayBuffer && sameBytes(new Uint8Array(back.ok), data) ||
                                  { sent: data.length, back: back.ok ? back.ok.byteLength : back });

      const events = [];
      const unlisten = await bridge.listen("e2e-event", (e) => events.push(e));
      await bridge.invoke("e2e_emit", { large: 300 * 1024 });
      await waitFor(() => events.length >= 3);
      unlisten();
      await report("events", events.map((e) => [e.event, e.payload.length > 100 ? e.payload.length : e.payload]));

      // Handlers changed while an event runs them: it still runs those it came to, the
      // next events those of their own moment, the large one among them too.
      const runs = [];
      const seen = (who) => (e) => runs.push([who, e.payload.length > 100 ? e.payload.length : e.payload]);
      let unlistenSecond;
      let unlistenThird;
      const unlistenFirst = await bridge.listen("e2e-event", (e) => {
        seen("first")(e);
        if (e.payload !== "first") return;
        unlistenSecond();
        bridge.listen("e2e-event", seen("third")).then((unlisten) => { unlistenThird = unlisten; });
      });
      unlistenSecond = await bridge.listen("e2e-event", seen("second"));
      await bridge.invoke("e2e_emit", { large: 300 * 1024 });
      await waitFor(() => runs.length >= 6);
      await sleep(200);
      unlistenFirst();
      unlistenThird();
      await report("handlers-changed", runs);

      // Texts that end a script string or statement, line ends a script string may
      // not hold, and characters far from ASCII, each as it was sent.
      const values = ["'", "\\", "\\'", "a\nb\r\nc", "\u2028\u2029", "'); throw 1; ('",
        "\"]); throw 1; //", "</script><b>", "\u0000\u001f\u007f", "è 😀 \uffff",
        { "'": ["\\\"", null, 1.5, -0, true], nested: [[[["deep"]]]] }, "x".repeat(20000),
        // Objects in a row ending alike, their keys in the order the shell writes them.
        { a: 1, k: "s\\\"", z: null }, { a: [2], k: "s\\\"", z: null }, { a: { b: 3 }, k: "s\\\"", z: null },
        { a: 4, k: "t", z: -0 }, { 1: "one", 2: true, b: "x" }, { 1: "uno", 2: true, b: "x" },
        { A: 1, ["__proto__"]: "p", z: 2 }, { A: 2, ["__proto__"]: "p", z: 2 },
        { A: 3, ["__proto__"]: null }, { A: 4, ["__proto__"]: null }];
      const texts = [];
      const unlistenTexts = await bridge.listen("e2e-text", (e) => texts.push(e.payload));
      await bridge.invoke("e2e_emit_values", { values });
      await waitFor(() => texts.length >= values.length);
      unlistenTexts();
      const plain = (value) => typeof value !== "object" || value === null || Array.isArray(value) ||
        Object.getPrototypeOf(value) === Object.prototype;
      await report("texts", values.map((value, i) =>
        JSON.stringify(texts[i]) === JSON.stringify(value) && plain(texts[i]) || texts[i]));

      const messages = [];
      const channel = new bridge.Channel((message) => messages.push(message));
      await bridge.invoke("e2e_channel", { channel, count: 40, largeAt: 7 });
      await waitFor(() => messages.length >= 40);
      await report("channel", {
        count: messages.length,
        ordered: messages.every((m, i) => m.n === i),
        large: messages[7] ? messages[7].pad.length : 0,
      });
    },

    async "call-window"() {
      const page = "/call-window.html";
      const first = window.open(page);
      await waitFor(async () => (await windows()).includes("call-cameras"));
      await waitFor(() => first && first.reported === true);  // its page has reached the bridge
      await report("call-first", first !== null);
      await report("call-second", window.open(page) === null ? "refused" : "opened");
      first.close();
      await report("call-closed", await waitFor(async () => !(await windows()).includes("call-cameras")));
      const again = window.open(page);
      await report("call-again", again !== null && (await waitFor(async () => (await windows()).includes("call-cameras"))));
      again.close();
      await waitFor(async () => !(await windows()).includes("call-cameras"));
      const refused = {};
      for (const url of [page + "?x=1", page + "#x", "ruvovi://other/call-window.html", http + "/call-window.html",
                         "/index.html"]) {
        refused[url] = window.open(url) === null;
      }
      await sleep(300);
      await report("call-refused", refused);
      await report("windows-after", await windows());
    },

    // Pages that are not ours, each trying every request form on the endpoint.
    async attacks() {
      const found = {};
      window.addEventListener("message", (e) => { if (e.data && e.data.frame) found[e.data.frame] = e.data; });
      const probe = await (await fetch("/probe.js")).text();
      const page = (name) => "<!doctype html><body><script>" + probe + "\ne2eProbe(" + JSON.stringify(name) +
                             ");<" + "/script></body>";
      const data = document.createElement("iframe");
      data.src = "data:text/html;charset=utf-8," + encodeURIComponent(page("data"));
      const sandboxed = document.createElement("iframe");
      sandboxed.setAttribute("sandbox", "allow-scripts allow-forms allow-popups");
      sandboxed.srcdoc = page("sandboxed");
      const remote = document.createElement("iframe");
      remote.src = http + "/frame.html";
      const blank = document.createElement("iframe");
      document.body.append(data, sandboxed, remote, blank);
      blank.contentDocument.open();
      blank.contentDocument.write(page("blank"));
      blank.contentDocument.close();
      const opened = window.open(http + "/opened.html");
      await waitFor(() => Object.keys(found).length >= 4, 60000);
      await sleep(800);  // lets the beacons and form posts arrive, if they can
      await report("attacks", { frames: found, openedOtherOrigin: opened === null ? "refused" : "opened" });
      await report("marks", await bridge.invoke("e2e_marks"));
      await report("still-answers", await bridge.invoke("e2e_caller"));
    },

    // Page code hooked where a request's options are read through (getters on
    // Object.prototype, iterators, Headers' methods) while the bridge sends a command,
    // a listen and fetches a large payload: every string those hooks could reach is
    // then tried as the secret.
    async "secret-getters"() {
      const reached = [];
      const undo = [];
      const hook = (target, key, make) => {
        const before = Object.getOwnPropertyDescriptor(target, key);
        Object.defineProperty(target, key, { configurable: true, ...make(before) });
        undo.push(() => (before ? Object.defineProperty(target, key, before) : delete target[key]));
      };
      const members = ["body", "cache", "credentials", "headers", "integrity", "keepalive", "method", "mode",
                       "priority", "redirect", "referrer", "referrerPolicy", "signal", "window", "duplex",
                       "Content-Type", "X-Ruvovi-Bridge", Symbol.iterator];
      for (const key of members) {
        hook(Object.prototype, key, () => ({ get() { reached.push(this); return undefined; }, set(v) {} }));
      }
      const through = (before) => ({ writable: true, value: function () {
        reached.push(this);
        for (let i = 0; i < arguments.length; ++i) reached.push(arguments[i]);
        return before.value.apply(this, arguments);
      } });
      hook(Array.prototype, Symbol.iterator, through);
      for (const key of ["append", "set", "get", "has", "entries", "forEach", Symbol.iterator]) hook(Headers.prototype, key, through);
      for (const key of ["slice", "substring", "concat", "split"]) hook(String.prototype, key, through);
      hook(Promise.prototype, "then", through);

      const events = [];
      const unlisten = await bridge.listen("e2e-event", (e) => events.push(e.payload.length));
      const answered = await outcome(bridge.invoke("e2e_caller"));
      await bridge.invoke("e2e_emit", { large: 300 * 1024 });
      await waitFor(() => events.length >= 3);
      unlisten();
      await fetch("/index.html", { method: "GET" });  // the hooks do see a page's own request
      const control = reached.length > 0;
      for (const restore of undo.reverse()) restore();

      const strings = new Set();
      const collect = (value, depth) => {
        if (typeof value === "string") return strings.add(value);
        if (!value || typeof value !== "object" || depth > 3) return;
        for (const key of Reflect.ownKeys(value)) {
          try { collect(value[key], depth + 1); } catch (error) {}
        }
        if (value instanceof Headers) for (const [, v] of value) strings.add(v);
      };
      for (const value of reached) collect(value, 0);
      let leaked = 0;
      const handler = window.webkit.messageHandlers.ruvoviInvoke;
      for (const candidate of strings) {
        try {
          const response = await fetch("/__ipc/e2e_caller", { method: "POST", body: "{}",
            headers: { "Content-Type": "application/json", "X-Ruvovi-Bridge": candidate } });
          if (response.status === 200) leaked += 1;
        } catch (error) {}
        // As a script message's token, whole or as the start of a message it reached.
        for (const token of new Set([candidate, candidate.slice(0, 64)])) {
          if ((await handler.postMessage(token + "e2e_caller\n{}")) !== "eforbidden") leaked += 1;
        }
      }
      await report("secret-getters", { answered, events: events.length, control, leaked });
    },

    // Answers and arguments that once ended the process.
    async guards() {
      const events = [];
      await bridge.listen("e2e-invalid-utf8", (e) => events.push(e.payload));
      await report("invalid-utf8", await outcome(bridge.invoke("e2e_invalid_utf8")));
      await waitFor(() => events.length > 0);
      await report("invalid-utf8-event", events);
      // The page's own JSON.stringify gives up long before 100,000 levels; the
      // deepest value it can send still stops at the shell's limit.
      const nested = (depth) => {
        let value = [];
        for (let i = 0; i < depth; ++i) value = [value];
        return value;
      };
      await report("deep", await outcome(bridge.invoke("e2e_echo", { value: nested(100000) })));
      await report("deep-sent", await outcome(bridge.invoke("e2e_echo", { value: nested(2000) })));
      let surrogate;
      try {
        surrogate = await outcome(bridge.invoke("e2e_\uD800"));
      } catch (error) {
        surrogate = { threw: String(error) };
      }
      await report("lone-surrogate", { outcome: surrogate, type: typeof surrogate.err });
      const raw = bridge.bytes(new Uint8Array([1, 2, 3]));
      raw.buffer = new Blob(["x"]);  // the bytes object is frozen and keeps its buffer private
      await report("bytes-kept", { replaced: raw.buffer instanceof Blob, back: await outcome(bridge.invoke("e2e_bytes", raw).then((b) => b.byteLength)) });
      await report("still-answers", await bridge.invoke("e2e_caller"));
    },

    // Navigations away from our page, while a call is open.
    async navigation() {
      const marker = Math.random();
      window.e2eMarker = marker;
      const id = "e2e-navigation";
      await bridge.invoke("native_peer_open", { id, iceServers: [], dataOnly: true, events: new bridge.Channel(() => {}) });
      const peerAlive = () => outcome(bridge.invoke("native_peer_mids", { id }));
      location.href = "about:blank";
      await sleep(500);
      location.assign("about:blank#again");
      await sleep(500);
      const frame = document.createElement("iframe");
      frame.setAttribute("sandbox", "allow-scripts allow-top-navigation");
      frame.srcdoc = "<script>for (const to of ['javascript:parent.e2eMarker = 0', 'about:blank']) " +
                     "{ try { top.location.href = to; } catch (error) {} }<" + "/script>";
      document.body.append(frame);
      await sleep(800);
      await report("blank-refused", { href: location.href, sameDocument: window.e2eMarker === marker });

      const link = document.createElement("a");
      link.href = http + "/top.html";
      link.textContent = "outside";
      document.body.append(link);
      const failures = [];
      let answered = 0;
      const pinging = setInterval(() => bridge.invoke("e2e_caller").then(() => ++answered, (error) => failures.push(error)), 10);
      link.click();
      await sleep(1500);
      clearInterval(pinging);
      await report("outside-link", {
        href: location.href, sameDocument: window.e2eMarker === marker, answered, failures,
        peer: await peerAlive(),
      });
      await bridge.invoke("native_peer_close", { id });
    },

    async "iframe-call-window"() {
      const frame = document.createElement("iframe");
      frame.srcdoc = "<script>parent.postMessage({ opened: window.open('/call-window.html') !== null }, '*');<" + "/script>";
      const answer = new Promise((resolve) => window.addEventListener("message", (e) => resolve(e.data)));
      document.body.append(frame);
      const said = await answer;
      await sleep(500);
      await report("iframe-call-window", { said, windows: await windows() });
    },

    async "navigate-away"() {
      location.href = http + "/top.html";
      await sleep(1500);
      await report("still-here", location.href);
    },

    // Round trips of trivial commands, one at a time. The page's clock ticks in
    // whole milliseconds, so calls are timed in batches of 100 and the median is
    // that of the batch means. Several commands take turns batch by batch, so none
    // gains from running later.
    async bench(which) {
      const batches = 100;
      const batch = 100;
      const summary = (means) => {
        const sorted = [...means].sort((a, b) => a - b);
        return { median: sorted[batches / 2], p90: sorted[batches * 0.9],
                 mean: means.reduce((a, b) => a + b, 0) / batches, calls: batches * batch };
      };
      // Each call is [command, arguments of the i-th call].
      const measure = async (...calls) => {
        const means = calls.map(() => []);
        for (let b = 0; b < batches; ++b) {
          for (const [n, [name, args]] of calls.entries()) {
            const start = performance.now();
            for (let i = 0; i < batch; ++i) await bridge.invoke(name, args(i));
            means[n].push((performance.now() - start) / batch);
          }
        }
        return means.map(summary);
      };
      const echo = (name) => [name, (i) => ({ value: i })];
      if (which === "plugin") {
        const [app, plugin] = await measure(echo("e2e_echo"), echo("plugin:window|is_visible"));
        return report("bench-plugin", { app, plugin });
      }
      if (which === "store") {
        const [app, read, write] = await measure(echo("e2e_echo"),
          ["persistent_storage_read", () => ({ key: "bench" })],
          ["persistent_storage_write", (i) => ({ key: "bench", value: String(i) })]);
        return report("bench-store", { app, read, write });
      }
      await report("bench-sync", (await measure(echo("e2e_echo")))[0]);
      if (which === "sync") return;
      await report("bench-async", (await measure(echo("e2e_echo_async")))[0]);
    },

    // Windows beside the main one, by label; the argument is {label: search} as JSON.
    async "open-windows"(argument) {
      const opened = {};
      for (const [label, search] of Object.entries(JSON.parse(argument))) {
        opened[label] = await call("webview|create_webview_window", { label, url: "index.html" + search });
      }
      await report("open-windows", opened);
    },

    async "close-window"(label) {
      await report("close-window", await call("window|close", { label }));
      await waitFor(async () => !(await windows()).includes(label));
      await report("windows-left", await windows());
    },

    async "desktop-parts"() {
      await report("monitor", await outcome(bridge.invoke("e2e_monitor")));
      await report("menu", await outcome(bridge.invoke("e2e_menu")));
      const events = [];
      await bridge.listen("native-menu", (e) => events.push(e.payload));
      await report("menu-ready", true);
      await waitFor(() => events.length > 0, 8000);
      await report("menu-event", events);
      await report("pick", await outcome(bridge.invoke("e2e_pick_folder")));
    },

    async engine() {
      await report("catalog", await outcome(bridge.invoke("zoz_catalog")));
    },

    // A repository made in an empty folder, a branch created and checked out.
    async workspace(cwd) {
      await report("ensure", await outcome(bridge.invoke("git_ensure_repo", { cwd, initialize: true })));
      await report("create", await outcome(bridge.invoke("git_create_branch", { cwd, branch: "e2e/task", base: "HEAD" })));
      await report("checkout", await outcome(bridge.invoke("git_checkout_branch", { cwd, branch: "e2e/task" })));
      await report("snapshot", await outcome(bridge.invoke("git_snapshot", { cwd, branch: "ignored" })));
      await report("refused", await outcome(bridge.invoke("git_create_branch", { cwd, branch: "--upload-pack=x", base: "HEAD" })));
      await report("prepare", await outcome(bridge.invoke("git_prepare_task_branch",
        { cwd, branchName: "e2e/isolated", baseBranch: "e2e/task", taskId: "task 1", isolated: true })));
    },

    // The tools of one MCP server; the argument is {cwd, server} as JSON.
    async mcp(argument) {
      const { cwd, server } = JSON.parse(argument);
      await report("mcp-tools", await outcome(bridge.invoke("mcp_list_tools", { cwd, servers: [server], accountId: "e2e" })));
    },

    // One command from the page, reported under its name; the argument is
    // {command, args} as JSON.
    async invoke(argument) {
      const { command, args } = JSON.parse(argument);
      await report(command, await outcome(bridge.invoke(command, args)));
    },

    async "workspace-cleanup"(cwd) {
      await report("cleanup", await outcome(bridge.invoke("cleanup_task_worktree", { cwd, taskId: "task 1" })));
    },

    // A session from the page: the marker is printed as 'E2E%s' -mark, so the
    // terminal's echo of the typed line never matches it.
    async terminal() {
      const data = {};
      const exits = [];
      await bridge.listen("terminal-data", (e) => { data[e.payload.id] = (data[e.payload.id] || "") + e.payload.data; });
      await bridge.listen("terminal-exit", (e) => exits.push(e.payload));
      const id = await bridge.invoke("terminal_open", { cols: 80, rows: 24 });
      await bridge.invoke("terminal_write", { id, data: "printf 'E2E%s\\n' -mark\n" });
      const marked = await waitFor(() => (data[id] || "").includes("E2E-mark"), 10000);
      await bridge.invoke("terminal_close", { id });
      await waitFor(() => exits.some((e) => e.id === id), 10000);
      await report("terminal", { id, marked, exit: exits.find((e) => e.id === id) || null,
                                 closed: await outcome(bridge.invoke("terminal_write", { id, data: "x" })) });
    },

    // `cat` of bytes.txt in the home folder: the text between the two markers as the
    // page's listener received it.
    async "terminal-bytes"() {
      let text = "";
      let id = null;
      await bridge.listen("terminal-data", (e) => { if (e.payload.id === id) text += e.payload.data; });
      id = await bridge.invoke("terminal_open", { cols: 80, rows: 24 });
      await bridge.invoke("terminal_write", { id, data: "printf 'E2E%s\\n' -begin; cat bytes.txt; printf 'E2E%s\\n' -end\n" });
      const ended = await waitFor(() => text.includes("E2E-end"), 60000);
      await bridge.invoke("terminal_close", { id });
      const begin = text.indexOf("E2E-begin\r\n") + "E2E-begin\r\n".length;
      await report("terminal-bytes", ended ? text.slice(begin, text.indexOf("E2E-end")) : null);
    },

    async "terminal-left-open"() {
      const id = await bridge.invoke("terminal_open", { cols: 80, rows: 24 });
      await bridge.invoke("terminal_write", { id, data: "sleep 300 &\nsleep 301\n" });
      await report("terminal-left-open", id);
    },

    // The benchmark's flood: `cat` of flood.txt in the home folder, to the marker
    // after its last byte, with a small command's round trips timed meanwhile.
    async "terminal-flood"() {
      let bytes = 0;
      let events = 0;
      let tail = "";
      let done = false;
      const id = await bridge.invoke("terminal_open", { cols: 80, rows: 24 });
      let ready = false;
      await bridge.listen("terminal-data", (e) => {
        if (e.payload.id !== id) return;
        if (!ready) return;
        bytes += e.payload.data.length;
        events += 1;
        tail = (tail + e.payload.data).slice(-64);
        if (tail.includes("FLOOD-done")) done = true;
      });
      await sleep(500);  // the shell's start-up output
      ready = true;
      await report("flood-start", id);
      const start = performance.now();
      await bridge.invoke("terminal_write", { id, data: "cat flood.txt; printf 'FLOOD%s\\n' -done\n" });
      const roundTrips = [];
      while (!done) {
        const sent = performance.now();
        await bridge.invoke("e2e_echo", { value: 1 });
        roundTrips.push(performance.now() - sent);
        await sleep(5);
      }
      const seconds = (performance.now() - start) / 1000;
      await bridge.invoke("terminal_close", { id });
      roundTrips.sort((a, b) => a - b);
      await report("flood-end", { bytes, events, seconds, worstRoundTripMs: roundTrips.at(-1) || 0,
                                  p99RoundTripMs: roundTrips[Math.floor(roundTrips.length * 0.99)] || 0 });
    },

    // One producer floods the page while a small command goes every `everyMs` (20 unless
    // given): whether everything arrived exactly once and in order, the worst round trip
    // meanwhile, and `ms` from the flood's start until all of it came. The argument is
    // {kind, count, cwd, everyMs} as JSON.
    async flood(argument) {
      const { kind, count, cwd, everyMs = 20 } = JSON.parse(argument);
      const flood = floods[kind](count, cwd);
      let worstMs = 0;
      let commands = 0;
      const started = performance.now();
      await flood.start();
      const began = performance.now();
      while (!flood.finished() && performance.now() - began < 300000) {
        const sent = performance.now();
        await bridge.invoke("e2e_echo", { value: commands });
        worstMs = Math.max(worstMs, performance.now() - sent);
        commands += 1;
        await sleep(everyMs);
      }
      const ms = performance.now() - started;
      const seen = await flood.end();
      await report("flood", { kind, ...seen, commands, worstMs: Math.round(worstMs), ms,
                              startMs: began - started });
    },

    // A session with the stand-in `claude`: its events, its outcome, and an abort.
    async sessions() {
      const events = [];
      await bridge.listen("zoz-event", (e) => events.push(e.payload));
      const seen = (key, test) => events.some((p) => p && p.sessionKey === key && test(p));
      const input = { sessionKey: "e2e-1", providerId: "claude-code", cwd: "/tmp", prompt: "hello 3" };
      await report("prompt", await outcome(bridge.invoke("zoz_prompt", { input })));
      const done = await outcome(bridge.invoke("zoz_wait_prompt", { sessionKey: "e2e-1" }));
      await waitFor(() => seen("e2e-1", (p) => p.type === "sessionEnded"));
      await report("outcome", done);
      await report("events", events.filter((p) => p && p.sessionKey === "e2e-1")
        .map((p) => (p.type === "sessionEvent" ? p.event.type : p.type)));

      const hanging = { ...input, sessionKey: "e2e-2", prompt: "HANG-WITH-CHILD" };
      await outcome(bridge.invoke("zoz_prompt", { input: hanging }));
      // Two minutes: a provider runs at a background job's weight, which a loaded machine starves.
      await waitFor(() => seen("e2e-2", (p) => p.event && p.event.type === "assistant"), 120000);
      const said = events.find((p) => p && p.sessionKey === "e2e-2" && p.event && p.event.type === "assistant");
      await report("grandchild", said ? Number(said.event.message.content[0].text.split(" ")[1]) : null);
      const waiting = outcome(bridge.invoke("zoz_wait_prompt", { sessionKey: "e2e-2" }));
      await report("abort", await outcome(bridge.invoke("zoz_abort", { sessionKey: "e2e-2" })));
      await report("aborted-wait", await waiting);
    },

    // What a crash of the application leaves running, {cwd, project, run, server} as
    // JSON: a session whose program has a child and two grandchildren (one in a session
    // of its own), a project run with a grandchild, and an MCP server with a child.
    async "crash-setup"(argument) {
      const { cwd, project, run, server } = JSON.parse(argument);
      const events = [];
      await bridge.listen("zoz-event", (e) => events.push(e.payload));
      const input = { sessionKey: "e2e-crash", providerId: "claude-code", cwd, prompt: "HANG-WITH-FAMILY" };
      const prompted = await outcome(bridge.invoke("zoz_prompt", { input }));
      const said = () => events.find((p) => p && p.sessionKey === "e2e-crash" && p.event && p.event.type === "assistant");
      await waitFor(said, 20000);
      const family = said() ? said().event.message.content[0].text.split(" ").slice(1).map(Number) : [];
      const started = await outcome(bridge.invoke("start_project_run", { cwd: project, command: run }));
      const grandchildLine = () => events.filter((p) => p && p.type === "projectRunOutput")
        .flatMap((p) => p.lines).find((line) => line.startsWith("grandchild "));
      await waitFor(grandchildLine, 20000);
      const called = await outcome(bridge.invoke("mcp_call", { input: { server, cwd, accountId: "e2e", tool: "spawn" } }));
      await report("crash-setup", {
        prompted, family, started,
        runGrandchild: grandchildLine() ? Number(grandchildLine().split(" ")[1]) : null,
        mcpChild: called.ok ? Number(called.ok.content[0].text) : called,
      });
    },

    // A character photo from a data URL: a PNG header and 256 KiB of pattern bytes.
    async "office-photo"() {
      const header = Uint8Array.from(atob("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAIAAACQd1PeAAAADElEQVR4nGNoaGgAAAMEAYFL09IQAAAAAElFTkSuQmCC"), (c) => c.charCodeAt(0));
      const bytes = new Uint8Array(header.length + 256 * 1024);
      bytes.set(header);
      bytes.set(pattern(256 * 1024), header.length);
      let text = "";
      for (let i = 0; i < bytes.length; i += 8192) text += String.fromCharCode(...bytes.subarray(i, i + 8192));
      const src = "data:image/png;base64," + btoa(text);
      const prepared = await outcome(bridge.invoke("zoz_prepare_office_character_photo", { src }));
      await report("office-prepared", prepared);
      const imageId = prepared.ok && prepared.ok.imageId;
      const read = await outcome(bridge.invoke("zoz_read_office_character_photo", { imageId }));
      const back = read.ok ? Uint8Array.from(atob(read.ok.dataUrl.split(",")[1]), (c) => c.charCodeAt(0)) : new Uint8Array();
      await report("office-read", { mimeType: read.ok && read.ok.mimeType, same: sameBytes(back, bytes), err: read.err || null });
      await report("office-removed", await outcome(bridge.invoke("zoz_remove_office_character_photo", { imageId })));
      await report("office-gone", await outcome(bridge.invoke("zoz_read_office_character_photo", { imageId })));
    },

    // The Claude Code remote token, kept in the keyring of the session bus.
    async "remote-token"() {
      const token = "e2e-remote-token \"quoted\" è";
      await report("token-set", await outcome(bridge.invoke("zoz_set_claude_remote_token", { token })));
      await report("token-present", await outcome(bridge.invoke("zoz_claude_remote_token_status")));
      await report("token-removed", await outcome(bridge.invoke("zoz_remove_claude_remote_token")));
      await report("token-absent", await outcome(bridge.invoke("zoz_claude_remote_token_status")));
    },

    // The stand-in streams 100,000 events; the time until the page has them all.
    async "session-bench"() {
      const expected = 100002;  // init and result around the messages
      const key = "bench-" + Math.random();
      let count = 0;
      let resolveAll;
      const all = new Promise((resolve) => { resolveAll = resolve; });
      const unlisten = await bridge.listen("zoz-event", (e) => {
        if (e.payload && e.payload.sessionKey === key && e.payload.type === "sessionEvent" && ++count === expected) {
          resolveAll();
        }
      });
      await bridge.invoke("zoz_catalog");  // the engine runs before the clock starts
      const start = performance.now();
      const input = { sessionKey: key, providerId: "claude-code", cwd: "/tmp", prompt: "FLOOD 100000" };
      const started = await outcome(bridge.invoke("zoz_prompt", { input }));
      if (started.err) return report("session-bench", started);
      await all;
      const ms = performance.now() - start;
      unlisten();
      await report("session-bench", { ms, events: count });
    },

    // A project run from the page, {cwd, command, until} as JSON: its states and
    // output lines as "zoz-event" until a line holds `until`, then a stop.
    async "project-run"(argument) {
      const { cwd, command, until } = JSON.parse(argument);
      const states = [];
      const lines = [];
      const unlisten = await bridge.listen("zoz-event", (e) => {
        if (e.payload && e.payload.type === "projectRun") states.push(e.payload.run.state);
        if (e.payload && e.payload.type === "projectRunOutput") lines.push(...e.payload.lines);
      });
      const started = await outcome(bridge.invoke("start_project_run", { cwd, command, previewReady: true }));
      await waitFor(() => lines.some((line) => line.includes(until)), 20000);
      const stopped = await outcome(bridge.invoke("stop_project_run", { cwd }));
      await waitFor(() => states.includes("stopped"));
      unlisten();
      await report("project-run", { started, stopped, states, lines });
    },

    // A run left going when the application quits, {cwd, command} as JSON.
    async "project-run-left"(argument) {
      const { cwd, command } = JSON.parse(argument);
      await report("project-run-left", await outcome(bridge.invoke("start_project_run", { cwd, command })));
    },

    // The benchmark's run, {cwd, command, lines} as JSON: the time from its start
    // until the page has every output line.
    async "run-output-bench"(argument) {
      const { cwd, command, lines } = JSON.parse(argument);
      let count = 0;
      let resolveAll;
      const all = new Promise((resolve) => { resolveAll = resolve; });
      const unlisten = await bridge.listen("zoz-event", (e) => {
        if (e.payload && e.payload.type === "projectRunOutput" && (count += e.payload.lines.length) >= lines) {
          resolveAll();
        }
      });
      await bridge.invoke("zoz_catalog");  // the engine runs before the clock starts
      const start = performance.now();
      const started = await outcome(bridge.invoke("start_project_run", { cwd, command }));
      if (started.err) return report("run-output-bench", started);
      await all;
      const ms = performance.now() - start;
      unlisten();
      await bridge.invoke("stop_project_run", { cwd });
      await report("run-output-bench", { ms, lines: count });
    },

    async quit() {
      await bridge.invoke("e2e_quit");
    },

    // The mascot chat hand-off from the main page; the mascot page takes what waits.
    async zeziza() {
      const first = await outcome(bridge.invoke("open_zeziza_chat", { scope: { view: "tasks", taskId: "t1" } }));
      const second = await outcome(bridge.invoke("open_zeziza_chat", { scope: { question: "second" } }));
      const fromMain = await outcome(bridge.invoke("take_zeziza_chat_request"));
      await report("zeziza-opened", { first, second, fromMain });
    },

    async "tray-busy"() {
      const projects = [{ id: "p1", name: "  Progetto \t uno " }, { id: " ", name: "Senza id" }];
      await report("tray-status", await outcome(bridge.invoke("set_tray_status", {
        busy: true, projects, labels: { tooltipBusy: "Al lavoro", zeziza: "Parla_con Zeziza" } })));
    },

    async "tray-idle"() {
      await report("tray-status", await outcome(bridge.invoke("set_tray_status", { busy: false, projects: [] })));
    },

    async "menu-labels"() {
      await report("menu-labels", await outcome(bridge.invoke("set_native_menu_labels", {
        labels: { reload: "  Ricarica ora ", go: "Naviga" } })));
    },

    // The desktop environment status and the Node status, as the page sees them.
    async "desktop-env"() {
      await report("desktop-env", {
        status: await outcome(bridge.invoke("desktop_env_status")),
        node: await outcome(bridge.invoke("zoz_node_status")),
      });
    },

    // The application's own Node runtime installed from the page, with its log lines.
    async "install-node"() {
      const lines = [];
      const unlisten = await bridge.listen("desktop-env-log", (e) => lines.push(e.payload));
      const result = await outcome(bridge.invoke("desktop_env_install", { tool: "node-bundled" }));
      await waitFor(() => lines.some((line) => line.line === "Node di Rovidarari è pronto.") || result.err, 2000);
      unlisten();
      await report("install-node", { result, lines, node: await outcome(bridge.invoke("zoz_node_status")) });
    },

    // Reads the release manifest and installs the artefact it names.
    async "install-update"() {
      const base = await bridge.invoke("e2e_release_base");
      const text = await bridge.invoke("fetch_desktop_release_manifest", { url: base + "latest.json" });
      await report("update-manifest", text);
      const { artefact } = JSON.parse(text);
      await report("update-result",
                   await outcome(bridge.invoke("install_desktop_update", { url: base + artefact, filename: artefact })));
    },

    // The shell's plugin commands on the main window, read back from outside by X.
    // "call": the call window at the size and place the page asks for; "shrink": the
    // main window asked to be smaller than its minimum.
    async geometry(step) {
      if (step === "shrink") return report("geometry", await call("window|set_size", { width: 300, height: 200 }));
      const opened = window.open("/call-window.html", "_blank", "left=40,top=50,width=520,height=380");
      await report("geometry", opened !== null && (await waitFor(async () => (await windows()).includes("call-cameras"))));
    },

    async plugins() {
      await report("plugins", {
        size: await call("window|set_size", { width: 900, height: 700 }),
        position: await call("window|set_position", { x: 40, y: 50 }),
        visible: await call("window|is_visible"),
        title: await call("window|title", { label: "main" }),
        stranger: await call("window|set_size", { label: "nobody", width: 1, height: 1 }),
        badSize: await call("window|set_size", { width: "wide", height: 1 }),
        mascotOnly: await call("window|set_max_size", { width: 1, height: 1 }),
        unbuilt: await call("path|resolve_directory", { directory: 1 }),
        unknownPlugin: await call("shell|open", { path: "/bin/sh" }),
        noBar: await call("window"),
        permission: await call("notification|is_permission_granted"),
        windows: await call("window|get_all_windows"),
      });
    },

    // A board window of our origin; outside pages and taken labels are refused.
    async "plugins-board"(step) {
      const board = { label: "board-x" };
      const steps = {
        create: async () => ({
          created: await call("webview|create_webview_window", {
            label: "board-x", url: "index.html?board", title: "Tavola", width: 400, height: 300, x: 60, y: 70 }),
          outside: await call("webview|create_webview_window", { label: "board-y", url: "http://elsewhere.invalid/" }),
          data: await call("webview|create_webview_window", { label: "board-z", url: "data:text/html,<p>x" }),
          taken: await call("webview|create_webview_window", { label: "main", url: "index.html" }),
          again: await call("webview|create_webview_window", { label: "board-x", url: "index.html" }),
        }),
        move: async () => ({
          size: await call("window|set_size", { ...board, width: 500, height: 320 }),
          position: await call("window|set_position", { ...board, x: 80, y: 90 }),
        }),
        hide: async () => call("window|hide", board),
        show: async () => call("window|show", board),
        close: async () => ({
          closed: await call("window|close", board),
          windows: await call("window|get_all_windows"),
        }),
      };
      await report("plugins-board", await steps[step]());
    },

    // The dialog plugin on the main window, answered from outside by the test.
    async "plugins-dialog"(argument) {
      const space = argument.indexOf(" ");
      const which = space < 0 ? argument : argument.slice(0, space);
      const path = space < 0 ? undefined : argument.slice(space + 1);
      const dialogs = {
        message: () => call("dialog|message", {
          title: "Domanda e2e", message: "Procedere?", kind: "warning",
          okButtonLabel: "Procedi", cancelButtonLabel: "Lascia" }),
        open: () => call("dialog|open", { title: "Apri e2e", multiple: true, defaultPath: path }),
        save: () => call("dialog|save", {
          title: "Salva e2e", defaultPath: path, filters: [{ name: "Testo", extensions: ["txt"] }] }),
      };
      await report("plugins-dialog", await dialogs[which]());
    },

    async "plugins-hide"() {
      await report("plugins-hide", await call("window|hide"));
    },

    // Closing the main window from its page hides it, as its close button does.
    async "plugins-close"() {
      await report("plugins-close", {
        shown: await call("window|show"),
        visible: await call("window|is_visible"),
        closed: await call("window|close"),
      });
    },
  };

  // A window whose page listens to nothing.
  if (location.search === "?quiet") {
    report("quiet-ready", location.href);
    return;
  }
  // A window whose page listens to the flood, then stops running script when told.
  if (location.search === "?hang") {
    let got = 0;
    bridge.listen("e2e-flood", () => { got += 1; });
    bridge.listen("e2e-run", async (e) => {
      if (e.payload !== "hang") return;
      await report("hanging", got);
      for (;;) {}
    }).then(() => report("hang-ready", location.href));
    return;
  }

  // A board window runs the same page and answers only its own scenario.
  if (location.search === "?board") {
    bridge.listen("e2e-run", async (e) => {
      if (e.payload !== "board-plugins") return;
      await report("board-plugins", {
        maxSize: await call("window|set_max_size", { width: 1, height: 1 }),
        center: await call("window|center"),
      });
    }).then(() => report("board-ready", location.href));
    return;
  }

  // The mascot window runs the same page: it takes every chat request it is told of,
  // once the requests of a burst have arrived, and runs no scenario.
  if (location.pathname === "/desktop-avatar") {
    let told = 0;
    let timer = null;
    bridge.listen("desktop-zeziza-open", (e) => {
      told += 1;
      clearTimeout(timer);
      timer = setTimeout(async () => {
        const first = await outcome(bridge.invoke("take_zeziza_chat_request"));
        const second = await outcome(bridge.invoke("take_zeziza_chat_request"));
        await report("mascot-take", { told, payload: e.payload, first, second });
        told = 0;
      }, 400);
    }).then(() => report("mascot-ready", location.href));
    // What the mascot's grant leaves out is refused; its own operations and the
    // application's commands still answer.
    bridge.listen("e2e-run", async (e) => {
      if (e.payload !== "mascot-plugins") return;
      await report("mascot-plugins", {
        notify: await call("notification|notify", { title: "t", body: "b" }),
        dialog: await call("dialog|open", {}),
        create: await call("webview|create_webview_window", { label: "board-m", url: "index.html" }),
        center: await call("window|center"),
        position: await call("window|set_position", { x: 100, y: 120 }),
        echo: await outcome(bridge.invoke("e2e_echo", { value: "still here" })),
      });
    });
    return;
  }

  for (const name of ["native-tray", "native-menu"]) bridge.listen(name, (e) => report(name, e.payload));

  // "name" or "name argument".
  bridge.listen("e2e-run", (e) => {
    const space = e.payload.indexOf(" ");
    const name = space < 0 ? e.payload : e.payload.slice(0, space);
    const scenario = scenarios[name];
    if (!scenario) return report("error", "no scenario " + e.payload);
    scenario(space < 0 ? undefined : e.payload.slice(space + 1)).catch((error) => report("error", String(error)));
  }).then(() => report("ready", location.href));
})();
