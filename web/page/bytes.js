// The editor holds a document as one character per byte (U+0000 to U+00FF), so that a file is
// shown without decoding, saved back byte for byte, and columns count bytes as the engine does.

export function bytesToText(bytes) {
  let text = '';
  for (let at = 0; at < bytes.length; at += 0x8000) {
    text += String.fromCharCode.apply(null, bytes.subarray(at, at + 0x8000));
  }
  return text;
}

const utf8 = new TextEncoder();

// Characters beyond one byte (typed or pasted) have no byte of their own: they are stored as
// their UTF-8 bytes, which is what a UTF-8 page holds.
export const wideCharacter = /[^\u0000-\u00ff]/;

export function narrowText(text) {
  return text.replace(/[^\u0000-\u00ff]+/g, (wide) => bytesToText(utf8.encode(wide)));
}

export function textToBytes(text) {
  if (wideCharacter.test(text)) {
    text = narrowText(text);
  }
  const bytes = new Uint8Array(text.length);
  for (let at = 0; at < text.length; ++at) {
    bytes[at] = text.charCodeAt(at);
  }
  return bytes;
}

// Decodes a converted page for display as a browser would: by the character set its first
// kilobyte declares, else windows-1252, the default for pages that declare none.
export function decodePage(bytes) {
  const head = bytesToText(bytes.subarray(0, 1024));
  const declared = /<meta[^>]*charset\s*=\s*["']?\s*([\w.:-]+)/i.exec(head);
  let decoder;
  try {
    decoder = new TextDecoder(declared ? declared[1] : 'windows-1252');
  } catch {
    decoder = new TextDecoder('windows-1252');
  }
  return decoder.decode(bytes);
}
