// The preview page: the author types on the left and sees the converted page on the right, with
// the engine (compiled to WebAssembly) run on every edit and its error marked in place.
import { EditorSelection, EditorState, Transaction } from '@codemirror/state';
import {
  EditorView,
  drawSelection,
  highlightActiveLine,
  highlightSpecialChars,
  keymap,
  lineNumbers,
} from '@codemirror/view';
import { defaultKeymap, history, historyKeymap } from '@codemirror/commands';
import { lintGutter, setDiagnostics } from '@codemirror/lint';

import { createPolyref } from '../module/polyref.js';
import { bytesToText, decodePage, narrowText, textToBytes, wideCharacter } from './bytes.js';
import { keyGroups } from './keys.js';

const firstDocument = `<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<title>Notes</title>
</head>
<body>
<p>The first line of the Odyssey:</p>
<p lang="grc">$>/andra moi >/ennepe, Mo^usa, pol/utropon, <\\os m/ala poll\\a$</p>
</body>
</html>
`;

const element = (id) => document.getElementById(id);
const statusLine = element('status');
const problem = element('problem');
const preview = element('preview');
const htmlPane = element('html');
const saveButton = element('save');

let fileName = 'page.txt';
let latest = null;         // the last conversion: { bytes, result, problemAt, page, timings }
let htmlShown = false;
let scheduled = false;

// Typed or pasted characters beyond one byte become their UTF-8 bytes (see bytes.js).
const narrowInput = EditorState.transactionFilter.of((transaction) => {
  if (!transaction.docChanged) {
    return transaction;
  }
  let wide = false;
  transaction.changes.iterChanges((fromA, toA, fromB, toB, inserted) => {
    wide ||= wideCharacter.test(inserted.toString());
  });
  if (!wide) {
    return transaction;
  }
  const narrowed = [];
  transaction.changes.iterChanges((fromA, toA, fromB, toB, inserted) => {
    narrowed.push({ from: fromA, to: toA, insert: narrowText(inserted.toString()) });
  });
  const changes = transaction.startState.changes(narrowed);
  return {
    changes,
    selection: transaction.startState.selection.map(changes, 1),
    userEvent: transaction.annotation(Transaction.userEvent),
    scrollIntoView: transaction.scrollIntoView,
  };
});

// A carriage return is kept as a byte of its line (only a line feed ends a line, as in the
// engine), but one before a line end is not worth a marker.
function renderSpecial(code, description, placeholder) {
  const span = document.createElement('span');
  if (code === 13) {
    span.title = 'carriage return';
  } else {
    span.textContent = placeholder;
    span.title = description;
    span.className = 'cm-specialChar';
  }
  return span;
}

const view = new EditorView({
  parent: element('editor'),
  state: EditorState.create({
    doc: firstDocument,
    extensions: [
      EditorState.lineSeparator.of('\n'),
      narrowInput,
      lineNumbers(),
      lintGutter(),
      highlightSpecialChars({ render: renderSpecial, addSpecialChars: /\r/ }),
      history(),
      drawSelection(),
      highlightActiveLine(),
      EditorView.lineWrapping,
      keymap.of([...defaultKeymap, ...historyKeymap]),
      EditorView.updateListener.of((update) => {
        if (update.docChanged) {
          schedule();
        }
      }),
      EditorView.contentAttributes.of({ 'aria-label': 'Your page', spellcheck: 'false' }),
    ],
  }),
});

const htmlView = new EditorView({
  parent: htmlPane,
  state: EditorState.create({
    extensions: [
      lineNumbers(),
      EditorState.readOnly.of(true),
      EditorView.editable.of(false),
      EditorView.lineWrapping,
    ],
  }),
});

function markError(error) {
  if (!error) {
    problem.hidden = true;
    view.dispatch(setDiagnostics(view.state, []));
    return null;
  }
  problem.textContent = error.message;
  problem.hidden = false;
  // The editor holds one character per byte: the module's byte offsets are editor positions.
  const length = view.state.doc.length;
  const at = error.at && error.at.offset <= length ? error.at.offset : null;
  const diagnostics = [];
  if (at !== null) {
    diagnostics.push({
      from: at,
      to: Math.min(at + 1, length),
      severity: 'error',
      message: error.message,
    });
  }
  const opening = error.passage && error.passage.offset < length ? error.passage.offset : null;
  if (opening !== null) {
    diagnostics.push({
      from: opening,
      to: opening + 1,
      severity: 'info',
      message: 'The passage with the error opens here.',
      markClass: 'passage-opening',
    });
  }
  view.dispatch(setDiagnostics(view.state, diagnostics));
  return at;
}

function showHtml() {
  if (!htmlShown || !latest) {
    return;
  }
  if (htmlView.state.doc.toString() !== latest.page) {
    htmlView.dispatch({ changes: { from: 0, to: htmlView.state.doc.length, insert: latest.page } });
  }
}

function convertNow() {
  scheduled = false;
  if (!polyref) {
    return;
  }
  const started = performance.now();
  const bytes = textToBytes(view.state.doc.toString());
  const convertStarted = performance.now();
  const result = polyref.convert(bytes, { name: fileName });
  const convertMs = performance.now() - convertStarted;
  const problemAt = markError(result.error);
  const page = decodePage(result.output);
  // Reloading the frame loses its scroll position: only when the page changed.
  if (!latest || latest.page !== page) {
    preview.srcdoc = page;
  }
  latest = { bytes, result, problemAt, page };
  showHtml();
  const totalMs = performance.now() - started;
  latest.timings = { convertMs, totalMs };
  statusLine.textContent = `${bytes.length.toLocaleString('en')} bytes converted in ${convertMs.toFixed(1)} ms`;
  document.body.dataset.conversions = String(Number(document.body.dataset.conversions || 0) + 1);
}

function schedule() {
  if (!scheduled) {
    scheduled = true;
    requestAnimationFrame(convertNow);
  }
}

problem.addEventListener('click', () => {
  if (latest && latest.problemAt !== null) {
    view.dispatch({ selection: EditorSelection.cursor(latest.problemAt), scrollIntoView: true });
  }
  view.focus();
});

// Tabs: the rendered page, or the HTML the command line writes.
for (const [tab, showsHtml] of [[element('tab-page'), false], [element('tab-html'), true]]) {
  tab.addEventListener('click', () => {
    htmlShown = showsHtml;
    element('tab-page').setAttribute('aria-selected', String(!showsHtml));
    element('tab-html').setAttribute('aria-selected', String(showsHtml));
    preview.hidden = showsHtml;
    htmlPane.hidden = !showsHtml;
    showHtml();
  });
}

// The keys panel: each key is typed at the cursor.
for (const group of keyGroups) {
  const box = document.createElement('div');
  box.className = 'key-group';
  const heading = document.createElement('h2');
  heading.textContent = group.name;
  box.append(heading);
  for (const [key, writes, title] of group.keys) {
    const button = document.createElement('button');
    button.type = 'button';
    button.className = 'key';
    button.dataset.key = key;
    button.title = title ? `${key}: ${title}` : `${key}: ${writes}`;
    const typed = document.createElement('kbd');
    typed.textContent = key;
    const shown = document.createElement('span');
    shown.textContent = writes;
    button.append(shown, typed);
    // Keep the editor's focus and selection while the button is pressed.
    button.addEventListener('mousedown', (event) => event.preventDefault());
    button.addEventListener('click', () => {
      view.dispatch(view.state.replaceSelection(key), { scrollIntoView: true, userEvent: 'input' });
      view.focus();
    });
    box.append(button);
  }
  element('keys').append(box);
}

// Files are read as bytes, one character per byte, never decoded.
async function openFile(file) {
  const bytes = new Uint8Array(await file.arrayBuffer());
  fileName = file.name;
  element('file-name').textContent = fileName;
  saveButton.textContent = `Save ${polyref.outputNameFor(fileName)}`;
  view.dispatch({
    changes: { from: 0, to: view.state.doc.length, insert: bytesToText(bytes) },
    selection: EditorSelection.cursor(0),
    scrollIntoView: true,
  });
}

element('open').addEventListener('change', (event) => {
  const [file] = event.target.files;
  if (file) {
    openFile(file);
  }
  event.target.value = '';
});

// A file dropped anywhere on the page is opened (the editor would otherwise insert it as text).
window.addEventListener('dragover', (event) => event.preventDefault(), true);
window.addEventListener('drop', (event) => {
  const file = event.dataTransfer && event.dataTransfer.files[0];
  if (file) {
    event.preventDefault();
    event.stopPropagation();
    openFile(file);
  }
}, true);

// Saves exactly the bytes the command line writes for this file (after an error, as far as the
// conversion got, as the command line leaves the output).
saveButton.addEventListener('click', () => {
  if (!latest) {
    return;
  }
  const link = document.createElement('a');
  link.href = URL.createObjectURL(new Blob([latest.result.output], { type: 'text/html' }));
  link.download = polyref.outputNameFor(fileName);
  link.click();
  setTimeout(() => URL.revokeObjectURL(link.href), 60000);
});

// For scripts driving the page (the browser tests measure with it).
window.polyrefPage = {
  get view() { return view; },
  get polyref() { return polyref; },
  get latest() { return latest; },
};

let polyref = null;
createPolyref().then((loaded) => {
  polyref = loaded;
  convertNow();
});
