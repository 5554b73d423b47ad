#include "plugins/webshare/frame_script.h"

namespace webshare {
namespace {

// Every frame's copy answers the top frame only when a message comes from window.top with
// the token the top frame gave it; the top frame's copy takes a frame's report only from the
// window it gave that token to, and only trusted user events are reported.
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

  // ---- every frame: tell the top frame about this document and what happens in it ----
  function toTop(message) {
    message[TAG] = true;
    if (isTop) { topReceive(window, message); return; }
    window.top.postMessage(message, '*');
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
    const data = e.data;
    if (!data || typeof data !== 'object' || data[TAG] !== true) return;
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
  function report(message) { console.log(SECRET + ' ' + JSON.stringify(message)); }
  const tokens = new Map();   // window -> token
  const windows = new Map();  // token -> window
  const infos = new Map();    // token -> what its document said of itself
  let order = [];             // [{token, leaf}] top first, then depth first
  let lastLayout = '';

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
    const message = { kind: 'assign', token: entry.token };
    message[TAG] = true;
    try { entry.window.postMessage(message, '*'); } catch (err) {}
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
    if (data.kind === 'hello') { refresh(false); const t = tokens.get(source); if (t) assign({ token: t, window: source }); return; }
    const expected = windows.get(data.token);
    if (!expected || expected !== source) return;
    if (data.kind === 'doc') {
      infos.set(data.token, { href: String(data.href), name: String(data.name),
                              title: String(data.title), top: data.top | 0, left: data.left | 0 });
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
        const message = { kind: 'cmd', token: target.token, command: command };
        message[TAG] = true;
        target.window.postMessage(message, '*');
      },
      refresh() { refresh(true); }
    } });
    refresh(true);
    setInterval(() => refresh(false), 500);
  } else {
    const hello = { kind: 'hello' };
    hello[TAG] = true;
    window.top.postMessage(hello, '*');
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
