#include "plugins/webshare/frame_script.h"

namespace webshare {
namespace {

// Every frame's copy answers the top frame only when a message comes from window.top with
// the token the top frame gave it; the top frame's copy takes a frame's report only from the
// window it gave that token to, and only trusted user events are reported. The pages' own
// scripts see every message posted to their windows, tokens included, so each message is
// also sealed with a MAC under the run's secret and numbered.
constexpr const char* kScript = R"JS(
(function () {
  'use strict';
  const SECRET = '@SECRET@';
  const TAG = 'tandeloCoBrowse';
  const isTop = window === window.top;
  let myToken = null;

  function randomToken() {
    const bytes = new Uint8Array(16);
    crypto.getRandomValues(bytes);
    return Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('');
  }
  function scrollBox() { return document.scrollingElement || document.documentElement; }
  function elementIndex(el) {
    return Array.prototype.indexOf.call(document.getElementsByTagName('*'), el);
  }
  function describe() {
    const box = scrollBox();
    return { href: String(location.href), name: String(window.name || ''),
             title: String(document.title || ''),
             top: Math.round(box ? box.scrollTop : 0), left: Math.round(box ? box.scrollLeft : 0) };
  }

  // ---- messages between the copies carry an HMAC-SHA-256 keyed with the run's secret, which
  // the pages' own scripts never see; every message they could observe is useless to forge
  // another, and a sender's numbers only go up, so none is taken twice ----
  const K = [
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2];
  function ror(x, n) { return (x >>> n) | (x << (32 - n)); }
  function sha256(bytes) {
    const data = bytes.slice();
    const bits = bytes.length * 8;
    data.push(0x80);
    while (data.length % 64 !== 56) data.push(0);
    const high = Math.floor(bits / 0x100000000), low = bits >>> 0;
    for (const v of [high, low]) data.push((v >>> 24) & 255, (v >>> 16) & 255, (v >>> 8) & 255, v & 255);
    const h = [0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19];
    const w = new Array(64);
    for (let i = 0; i < data.length; i += 64) {
      for (let t = 0; t < 16; ++t)
        w[t] = (data[i + 4 * t] << 24) | (data[i + 4 * t + 1] << 16) | (data[i + 4 * t + 2] << 8) | data[i + 4 * t + 3];
      for (let t = 16; t < 64; ++t) {
        const s0 = ror(w[t - 15], 7) ^ ror(w[t - 15], 18) ^ (w[t - 15] >>> 3);
        const s1 = ror(w[t - 2], 17) ^ ror(w[t - 2], 19) ^ (w[t - 2] >>> 10);
        w[t] = (w[t - 16] + s0 + w[t - 7] + s1) | 0;
      }
      let [a, b, c, d, e, f, g, k] = h;
      for (let t = 0; t < 64; ++t) {
        const t1 = (k + (ror(e, 6) ^ ror(e, 11) ^ ror(e, 25)) + ((e & f) ^ (~e & g)) + K[t] + w[t]) | 0;
        const t2 = ((ror(a, 2) ^ ror(a, 13) ^ ror(a, 22)) + ((a & b) ^ (a & c) ^ (b & c))) | 0;
        k = g; g = f; f = e; e = (d + t1) | 0; d = c; c = b; b = a; a = (t1 + t2) | 0;
      }
      const add = [a, b, c, d, e, f, g, k];
      for (let j = 0; j < 8; ++j) h[j] = (h[j] + add[j]) | 0;
    }
    const out = [];
    for (const v of h) out.push((v >>> 24) & 255, (v >>> 16) & 255, (v >>> 8) & 255, v & 255);
    return out;
  }
  function utf8(text) { return Array.from(new TextEncoder().encode(text)); }
  const KEY = (() => {
    let key = utf8(SECRET);
    if (key.length > 64) key = sha256(key);
    while (key.length < 64) key.push(0);
    return key;
  })();
  function mac(text) {
    const inner = sha256(KEY.map((b) => b ^ 0x36).concat(utf8(text)));
    const outer = sha256(KEY.map((b) => b ^ 0x5c).concat(inner));
    return outer.map((b) => b.toString(16).padStart(2, '0')).join('');
  }
  const SENDER = randomToken();
  let sent = 0;
  const lastFrom = new Map();  // sender -> the highest number taken from it
  function seal(message) {
    message.from = SENDER;
    message.seq = ++sent;
    const body = JSON.stringify(message);
    const sealed = { body: body, mac: mac(body) };
    sealed[TAG] = true;
    return sealed;
  }
  function unseal(data) {
    if (!data || typeof data !== 'object' || data[TAG] !== true) return null;
    if (typeof data.body !== 'string' || typeof data.mac !== 'string') return null;
    if (mac(data.body) !== data.mac) return null;
    let message = null;
    try { message = JSON.parse(data.body); } catch (err) { return null; }
    if (!message || typeof message !== 'object' || typeof message.from !== 'string' ||
        typeof message.seq !== 'number') return null;
    const last = lastFrom.get(message.from);
    if (last !== undefined && message.seq <= last) return null;
    lastFrom.set(message.from, message.seq);
    return message;
  }

  // ---- every frame: tell the top frame about this document and what happens in it ----
  function toTop(message) {
    if (isTop) { topReceive(window, message); return; }
    window.top.postMessage(seal(message), '*');
  }
  function sendEvent(ev) {
    if (myToken === null) return;
    ev.kind = 'ev';
    ev.token = myToken;
    toTop(ev);
  }
  let downX = -1, downY = -1;
  document.addEventListener('mousedown', (e) => {
    if (!e.isTrusted) return;
    downX = e.clientX; downY = e.clientY;
  }, true);
  document.addEventListener('click', (e) => {
    if (!e.isTrusted) return;
    let el = downX >= 0 ? document.elementFromPoint(downX, downY) : null;
    if (!el) el = e.target;
    const index = elementIndex(el);
    if (index >= 0) sendEvent({ ev: 'click', element: index });
  }, true);
  document.addEventListener('keyup', (e) => {
    if (!e.isTrusted) return;
    const el = e.target;
    if (!(el instanceof Element)) return;
    const tag = el.tagName;
    if (tag === 'INPUT' && String(el.type).toLowerCase() === 'password') return;
    const value = (tag === 'INPUT' || tag === 'TEXTAREA') ? String(el.value) : '';
    sendEvent({ ev: 'key', element: elementIndex(el), tag: tag, value: value });
  }, true);
  // A list's choice: 'input' comes at once (keyboard and mouse), 'change' may follow; the
  // same selection is reported once.
  const lastChoice = new WeakMap();
  const onChoice = (e) => {
    if (!e.isTrusted) return;
    const el = e.target;
    if (!(el instanceof HTMLSelectElement)) return;
    const selected = [];
    for (let i = 0; i < el.options.length; ++i) if (el.options[i].selected) selected.push(i);
    const key = selected.join(',');
    if (lastChoice.get(el) === key) return;
    lastChoice.set(el, key);
    sendEvent({ ev: 'select', element: elementIndex(el), single: el.type === 'select-one',
                selected: selected });
  };
  document.addEventListener('input', onChoice, true);
  document.addEventListener('change', onChoice, true);
  window.addEventListener('scroll', (e) => {
    if (!e.isTrusted) return;
    const box = scrollBox();
    sendEvent({ ev: 'scroll', top: Math.round(box.scrollTop), left: Math.round(box.scrollLeft) });
  }, true);

  function apply(command) {
    const all = document.getElementsByTagName('*');
    const el = command.element >= 0 && command.element < all.length ? all[command.element] : null;
    switch (command.op) {
      case 'scroll': {
        const box = scrollBox();
        box.scrollTop = command.top; box.scrollLeft = command.left;
        break;
      }
      case 'click':
        if (el && typeof el.click === 'function') el.click();
        break;
      case 'value':
        // Only a text input takes a value: the key up of any other element sends an empty
        // one, which must not clear a list or a button.
        if (el instanceof HTMLInputElement &&
            !/^(checkbox|radio|file|button|submit|reset|image|password|hidden)$/i.test(el.type))
          el.value = command.text;
        break;
      case 'text':
        if (el instanceof HTMLTextAreaElement) el.value = command.text;
        else if (el) el.innerText = command.text;
        break;
      case 'select': {
        if (!(el instanceof HTMLSelectElement)) break;
        if (command.options.some((i) => !(i >= 0 && i < el.options.length))) break;
        el.selectedIndex = -1;
        for (const i of command.options) el.options[i].selected = true;
        break;
      }
      case 'go':
        if (/^https?:/i.test(command.url)) location.href = command.url;
        break;
    }
  }

  window.addEventListener('message', (e) => {
    const data = unseal(e.data);
    if (data === null) return;
    if (isTop) { topReceive(e.source, data); return; }
    if (e.source !== window.top) return;
    if (data.kind === 'assign') {
      myToken = data.token;
      const info = describe();
      info.kind = 'doc'; info.token = myToken;
      toTop(info);
    } else if (data.kind === 'cmd' && myToken !== null && data.token === myToken) {
      apply(data.command);
    }
  });

  // ---- the top frame: number the documents and talk to the plug-in ----
  // Every report names the top document that made it: while a load replaces the page, the
  // window drops the layouts the outgoing document still reports.
  function report(message) {
    message.page = SENDER;
    console.log(SECRET + ' ' + JSON.stringify(message));
  }
  const tokens = new Map();   // window -> token
  const windows = new Map();  // token -> window
  const infos = new Map();    // token -> what its document said of itself
  let order = [];             // [{token, leaf}] top first, then depth first
  let lastLayout = '';
  const renewed = new Set();  // tokens of frames whose new document has not answered yet

  function tokenOf(w) {
    let t = tokens.get(w);
    if (!t) { t = randomToken(); tokens.set(w, t); windows.set(t, w); }
    return t;
  }
  function walk() {
    const list = [];
    const visit = (w, depth) => {
      let length = 0;
      try { length = w.frames.length; } catch (err) { length = 0; }
      list.push({ token: tokenOf(w), leaf: length === 0, window: w });
      if (depth > 32) return;
      for (let i = 0; i < length; ++i) {
        let child = null;
        try { child = w.frames[i]; } catch (err) { child = null; }
        if (child) visit(child, depth + 1);
      }
    };
    visit(window, 0);
    return list;
  }
  function assign(entry) {
    if (entry.window === window) {
      myToken = entry.token;
      const info = describe();
      info.kind = 'doc'; info.token = myToken;
      topReceive(window, info);
      return;
    }
    try { entry.window.postMessage(seal({ kind: 'assign', token: entry.token }), '*'); } catch (err) {}
  }
  function refresh(force) {
    const list = walk();
    const shape = list.map((e) => e.token + (e.leaf ? 'L' : 'N')).join(',');
    const previous = order.map((e) => e.token + (e.leaf ? 'L' : 'N')).join(',');
    order = list;
    if (force || shape !== previous) for (const e of list) if (!infos.has(e.token) || force) assign(e);
    publish();
  }
  function publish() {
    const frames = [];
    for (const e of order) {
      const info = infos.get(e.token);
      if (!info) return;  // not every document has answered yet
      frames.push(info);
    }
    const leaves = order.length === 1 ? order : order.slice(1).filter((e) => e.leaf);
    const docs = leaves.map((e) => infos.get(e.token));
    const layout = JSON.stringify([frames.map((f) => [f.href, f.name]), docs.map((d) => [d.href, d.name])]);
    if (layout === lastLayout) return;
    lastLayout = layout;
    report({ kind: 'layout', title: String(document.title || ''),
             docs: docs.map((d) => ({ href: d.href, name: d.name, top: d.top, left: d.left })),
             frames: frames.map((f) => ({ href: f.href, name: f.name })) });
  }
  function docIndexOf(token) {
    const leaves = order.length === 1 ? order : order.slice(1).filter((e) => e.leaf);
    return leaves.findIndex((e) => e.token === token);
  }
  function topReceive(source, data) {
    if (data.kind === 'hello') {
      refresh(false);
      const t = tokens.get(source);
      if (t) { renewed.add(t); assign({ token: t, window: source }); }
      return;
    }
    const expected = windows.get(data.token);
    if (!expected || expected !== source) return;
    if (data.kind === 'doc') {
      infos.set(data.token, { href: String(data.href), name: String(data.name),
                              title: String(data.title), top: data.top | 0, left: data.left | 0 });
      // A frame's new document has answered: the layout goes out again even when it reads
      // the same (a reload, or a frame sent to the address it showed), since the plug-in
      // waits for it after every navigation.
      if (renewed.delete(data.token)) lastLayout = '';
      publish();
    } else if (data.kind === 'ev') {
      const index = docIndexOf(data.token);
      if (index < 0) return;
      const out = { kind: data.ev, doc: index };
      for (const key of ['element', 'tag', 'value', 'single', 'selected', 'top', 'left'])
        if (key in data) out[key] = data[key];
      report(out);
    }
  }

  if (isTop) {
    Object.defineProperty(window, '@ENTRY@', { value: {
      command(command) {
        let target = null;
        if (command.op === 'go') {
          for (const e of order) {
            const info = infos.get(e.token);
            if (e.window !== window && info && info.name === command.name) { target = e; break; }
          }
        } else {
          const leaves = order.length === 1 ? order : order.slice(1).filter((e) => e.leaf);
          target = leaves[command.doc] || null;
        }
        if (!target) return;
        if (target.window === window) { apply(command); return; }
        target.window.postMessage(seal({ kind: 'cmd', token: target.token, command: command }), '*');
      },
      refresh() { refresh(true); }
    } });
    refresh(true);
    setInterval(() => refresh(false), 500);
  } else {
    window.top.postMessage(seal({ kind: 'hello' }), '*');
  }
})();
)JS";

void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

}  // namespace

std::string FrameScriptSource(const std::string& secret) {
    std::string source = kScript;
    ReplaceAll(source, "@SECRET@", secret);
    ReplaceAll(source, "@ENTRY@", kCommandEntry);
    return source;
}

}  // namespace webshare
