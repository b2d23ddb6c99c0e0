// The preview frame, updated in place: the frame is sandboxed without scripts but same-origin, so
// the page can change its document while nothing the author typed runs. An edit that changes the
// text between two tags changes that one text node; anything else rewrites the frame's document,
// keeping its scroll position. Reloading the frame (and laying out the whole page again on every
// keystroke) is what made long pages lag.

const lessThan = 0x3c;
const greaterThan = 0x3e;

// Elements whose content is one text node, not markup (with scripts off, <noscript> is markup).
const textElements = new Set(['script', 'style', 'textarea', 'title', 'xmp', 'iframe', 'noembed',
  'noframes']);

function commonPrefix(a, b) {
  const limit = Math.min(a.length, b.length);
  let at = 0;
  // Whole words first: outputs start their own buffers.
  if (a.byteOffset % 4 === 0 && b.byteOffset % 4 === 0) {
    const words = limit >> 2;
    const wa = new Uint32Array(a.buffer, a.byteOffset, words);
    const wb = new Uint32Array(b.buffer, b.byteOffset, words);
    while (at < words && wa[at] === wb[at]) ++at;
    at <<= 2;
  }
  while (at < limit && a[at] === b[at]) ++at;
  return at;
}

function commonSuffix(a, b, limit) {
  let n = 0;
  let i = a.length - 1;
  let j = b.length - 1;
  while (n < limit && a[i - n] === b[j - n]) ++n;
  return n;
}

const isBlankByte = (byte) => byte === 0x20 || byte === 0x0a || byte === 0x0d || byte === 0x09 ||
  byte === 0x0c;

function hasText(bytes, from, to) {
  for (let at = from; at < to; ++at) {
    if (!isBlankByte(bytes[at])) return true;
  }
  return false;
}

function startsWith(bytes, at, ascii) {
  for (let i = 0; i < ascii.length; ++i) {
    if ((bytes[at + i] | 0x20) !== (ascii.charCodeAt(i) | 0x20)) return false;
  }
  return true;
}

function indexOfAscii(bytes, ascii, from) {
  for (let at = bytes.indexOf(ascii.charCodeAt(0), from); at >= 0;
    at = bytes.indexOf(ascii.charCodeAt(0), at + 1)) {
    if (startsWith(bytes, at, ascii)) return at;
  }
  return -1;
}

function tagName(bytes, at) {
  let end = at + 1;
  while (end < bytes.length && /[a-zA-Z0-9]/.test(String.fromCharCode(bytes[end]))) ++end;
  return String.fromCharCode.apply(null, bytes.subarray(at + 1, end)).toLowerCase();
}

// Walks the page's markup as the parser splits it into text runs, up to the run that starts at
// `runStart`: returns how many runs with text come before it, or -1 when that place is not plain
// text between two tags (inside a tag, a comment or a script, say).
function textRunsBefore(bytes, runStart) {
  let count = 0;
  let at = 0;
  while (at < runStart) {
    const open = bytes.indexOf(lessThan, at);
    if (open < 0 || open >= runStart) return -1;
    if (hasText(bytes, at, open)) ++count;
    let end;
    if (startsWith(bytes, open, '<!--')) {
      const close = indexOfAscii(bytes, '-->', open + 4);
      end = close < 0 ? -1 : close + 3;
    } else {
      const close = bytes.indexOf(greaterThan, open);
      end = close < 0 ? -1 : close + 1;
      const name = tagName(bytes, open);
      if (end > 0 && textElements.has(name)) {
        const closing = indexOfAscii(bytes, `</${name}`, end);
        if (closing < 0 || closing >= runStart) return -1;
        if (hasText(bytes, end, closing)) ++count;
        end = closing;
      }
    }
    if (end < 0 || end > runStart) return -1;
    at = end;
  }
  return at === runStart ? count : -1;
}

// The text nodes that hold text (not only white space), in document order.
function* textNodes(document) {
  const walker = document.createTreeWalker(document, NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    if (/[^\t\n\f\r ]/.test(node.data)) yield node;
  }
}

// Long pages are laid out only where the reader is: a page laid out whole costs about a second
// a megabyte, which no keystroke can wait for.
const lazyLayoutFrom = 100000;
// How much of a long page is shown before the rest.
const firstPart = 256 * 1024;

export function createPreview(frame, { decode }) {
  let shown = null;           // the output bytes of the frame's page (with any cut undone)
  let lastRun = null;         // { start, node } of the text node changed last
  let cut = null;             // the page shown cut at an error: what to undo
  let sheet = null;           // the frame's own rules, outside its DOM
  const entities = document.createElement('textarea');

  // A run's source as the parser reads it: references decoded, line ends as line feeds.
  function runText(bytes, from, to) {
    entities.innerHTML = decode(bytes.subarray(from, to));
    return entities.value;
  }

  function frameDocument() {
    try {
      const document = frame.contentDocument;
      return document && document.documentElement ? document : null;
    } catch {
      return null;
    }
  }

  // The preview's own rules, as an adopted style sheet so that the page's DOM stays the author's.
  // A long page's top-level elements are laid out only around the reader: the others are hidden
  // from layout by a range of positions in the sheet, moved as the reader scrolls
  // (`content-visibility: auto` does the same, but the browser then checks every element at
  // every frame: a quarter of a second a keystroke for 100,000 elements).
  let lazy = false;
  let shownRange = null;
  function writeRules() {
    const around = lazy && shownRange
      ? `body > * { content-visibility: hidden; contain-intrinsic-size: auto 3em; }
         body > :nth-child(n+${shownRange[0]}):nth-child(-n+${shownRange[1]}) { content-visibility: visible; }` : '';
    sheet.replaceSync(`[data-polyref-cut] { display: none !important; } ${around}`);
  }

  // The first top-level element (from 0) whose box ends below `y` in the frame's viewport: they
  // follow each other down the page, so a binary search finds it.
  function firstBelow(children, y) {
    let low = 0;
    let high = children.length;
    while (low < high) {
      const middle = (low + high) >> 1;
      if (children[middle].getBoundingClientRect().bottom <= y) low = middle + 1;
      else high = middle;
    }
    return low;
  }

  // Moves the range laid out to where the reader is, when they come near its ends.
  function follow(document) {
    if (!lazy || frameDocument() !== document || !document.body) return;
    const { children } = document.body;
    const first = firstBelow(children, 0) + 1;
    const last = firstBelow(children, document.defaultView.innerHeight) + 1;
    const margin = 200;
    if (!shownRange || (first - margin / 2 < shownRange[0] && shownRange[0] > 1) ||
        last + margin / 2 > shownRange[1]) {
      shownRange = [Math.max(1, first - margin), last + margin];
      writeRules();
    }
  }

  let watched = null;
  function applyRules(document, size) {
    if (!sheet || !document.adoptedStyleSheets.includes(sheet)) {
      sheet = new document.defaultView.CSSStyleSheet();
      document.adoptedStyleSheets = [...document.adoptedStyleSheets, sheet];
    }
    lazy = size >= lazyLayoutFrom;
    shownRange = lazy ? [1, 400] : null;
    writeRules();
    if (lazy && watched !== document) {
      watched = document;
      let due = false;
      document.defaultView.addEventListener('scroll', () => {
        if (!due) {
          due = true;
          requestAnimationFrame(() => { due = false; follow(document); });
        }
      }, { passive: true });
    }
  }

  // Replaces the frame's page by `bytes`, the reader kept where they were (a scroll position
  // set makes the browser lay the page out at once: not done when there is none to keep).
  function replacePage(document, bytes, size) {
    const scroller = document.scrollingElement;
    const left = scroller ? scroller.scrollLeft : 0;
    const top = scroller ? scroller.scrollTop : 0;
    const parsed = new DOMParser().parseFromString(decode(bytes), 'text/html');
    applyRules(document, size);
    document.replaceChild(document.adoptNode(parsed.documentElement), document.documentElement);
    if (document.scrollingElement && (left !== 0 || top !== 0)) {
      document.scrollingElement.scrollLeft = left;
      document.scrollingElement.scrollTop = top;
      follow(document);
    }
  }

  // The rest of a long page shown first in part (see rewrite), written in after a paint; done at
  // once when the page is needed whole sooner.
  let rest = null;
  function dropRest() {
    if (rest) {
      cancelAnimationFrame(rest.frameId);
      clearTimeout(rest.timer);
      rest = null;
    }
  }

  function finishRest() {
    if (!rest) return;
    const { document } = rest;
    dropRest();
    if (frameDocument() === document) {
      replacePage(document, shown, shown.length);
    }
  }

  // The whole page written anew, where the reader was. A long page seen from its top is shown
  // first as far as its first screens go: parsing and laying out megabytes takes seconds, the
  // reader sees the top at once and the rest comes after the first paint.
  function rewrite(bytes) {
    dropRest();
    cut = null;
    lastRun = null;
    shown = bytes;
    const document = frameDocument();
    if (!document) {
      frame.srcdoc = decode(bytes);
      return 'reloaded';
    }
    const scroller = document.scrollingElement;
    const atTop = !scroller || (scroller.scrollTop === 0 && scroller.scrollLeft === 0);
    const firstEnd = atTop && bytes.length > 2 * firstPart ? bytes.indexOf(lessThan, firstPart) : -1;
    if (firstEnd < 0) {
      replacePage(document, bytes, bytes.length);
      return 'rewritten';
    }
    replacePage(document, bytes.subarray(0, firstEnd), bytes.length);
    rest = { document };
    // A frame's callbacks run before its paint: the rest waits for the next frame's.
    rest.frameId = requestAnimationFrame(() => {
      rest.frameId = requestAnimationFrame(() => {
        rest.timer = setTimeout(finishRest);
      });
    });
    return 'rewritten';
  }

  // The text node of the run from `runStart` of the shown page, or null.
  function runNode(document, runStart, runEnd) {
    const before = runText(shown, runStart, runEnd);
    if (lastRun && lastRun.start === runStart && lastRun.node.isConnected &&
        lastRun.node.data === before) {
      return lastRun.node;
    }
    const ordinal = textRunsBefore(shown, runStart);
    if (ordinal < 0) return null;
    let index = 0;
    for (const candidate of textNodes(document)) {
      if (index++ === ordinal) {
        return candidate.data === before ? candidate : null;
      }
    }
    return null;
  }

  // Where `bytes` differs from the shown page, if only inside one run of text: { runStart,
  // runEnd (in the shown page), newRunEnd }; null otherwise. `truncated` output (cut at an
  // error) may end anywhere inside the run.
  function changedRun(bytes, truncated) {
    const prefix = commonPrefix(shown, bytes);
    const suffix = truncated ? 0
      : commonSuffix(shown, bytes, Math.min(shown.length, bytes.length) - prefix);
    const oldEnd = shown.length - suffix;
    const newEnd = bytes.length - suffix;
    const checks = truncated ? [[prefix, newEnd, bytes]]
      : [[prefix, oldEnd, shown], [prefix, newEnd, bytes]];
    for (const [from, to, source] of checks) {
      for (let at = from; at < to; ++at) {
        if (source[at] === lessThan || source[at] === greaterThan) return null;
      }
    }
    const runStart = shown.lastIndexOf(greaterThan, prefix - 1) + 1;
    const runEnd = shown.indexOf(lessThan, truncated ? prefix : oldEnd);
    if (runStart === 0 || runEnd < 0 || !hasText(shown, runStart, runEnd)) return null;
    const newRunEnd = truncated ? bytes.length : runEnd + bytes.length - shown.length;
    return { runStart, runEnd, newRunEnd };
  }

  // Changes the one text node an edit between two tags changed; false when the edit is not that.
  function patch(document, bytes) {
    if (shown.length === bytes.length && commonPrefix(shown, bytes) === bytes.length) return true;
    const run = changedRun(bytes, false);
    const node = run && runNode(document, run.runStart, run.runEnd);
    if (!node) return false;
    node.data = runText(bytes, run.runStart, run.newRunEnd);
    lastRun = { start: run.runStart, node };
    shown = bytes;
    return true;
  }

  // Shows the page cut at an error (the command line's partial output) without losing the rest:
  // the run is cut short, and what follows it is hidden (elements, by an attribute that one rule
  // hides; a sibling combinator would cost time in the square of the page's length) or set aside
  // (text), until the next conversion puts it back.
  function cutShort(document, bytes) {
    const run = changedRun(bytes, true);
    const node = run && runNode(document, run.runStart, run.runEnd);
    if (!node) return false;
    cut = { node, data: node.data, hidden: [], texts: [] };
    node.data = runText(bytes, run.runStart, run.newRunEnd);
    lastRun = { start: run.runStart, node };
    for (let branch = node; branch.parentNode && branch.parentNode !== document.documentElement;
      branch = branch.parentNode) {
      for (let next = branch.nextSibling; next; next = next.nextSibling) {
        if (next.nodeType === 1) {
          next.setAttribute('data-polyref-cut', '');
          cut.hidden.push(next);
        } else if (next.nodeType === 3 && /[^\t\n\f\r ]/.test(next.data)) {
          cut.texts.push({ node: next, parent: branch.parentNode, before: next.nextSibling });
        }
      }
    }
    for (const { node: text } of cut.texts) text.remove();
    return true;
  }

  function undoCut() {
    if (!cut) return;
    for (const { node, parent, before } of cut.texts.reverse()) {
      parent.insertBefore(node, before);
    }
    for (const element of cut.hidden) element.removeAttribute('data-polyref-cut');
    cut.node.data = cut.data;
    cut = null;
  }

  return {
    // Shows `bytes`, the converted page, `truncated` at an error or whole; returns how:
    // 'patched', 'cut', 'rewritten' or 'reloaded'.
    show(bytes, truncated) {
      const document = frameDocument();
      if (!document || !shown) {
        return rewrite(bytes);
      }
      finishRest();
      undoCut();
      if (truncated) {
        return cutShort(document, bytes) ? 'cut' : rewrite(bytes);
      }
      return patch(document, bytes) ? 'patched' : rewrite(bytes);
    },
    // The element around the text changed last, for following the cursor.
    get changedElement() {
      return lastRun && lastRun.node.isConnected ? lastRun.node.parentElement : null;
    },
    get document() {
      return frameDocument();
    },
    // The memory of the bytes shown, which the next conversion must not write into.
    get shownBuffer() {
      return shown ? shown.buffer : null;
    },
    // Forgets what the frame shows (the set changed, another file): the next show rewrites.
    reset() {
      dropRest();
      shown = null;
      lastRun = null;
      cut = null;
    },
  };
}
