// polyref for JavaScript: the converter compiled to WebAssembly, as an ES module.
//
//   const polyref = await createPolyref();
//   const { output, error } = polyref.convert(bytes, { name: 'notes.txt' });
//
// The bundler embeds the WebAssembly binary, so the module loads nothing at run time and works
// the same in browsers (also from file:// pages) and in Node.js.
import createCore from 'polyref-core';
import wasmBinary from 'polyref-core-wasm';

const utf8 = new TextEncoder();
const utf8Decoder = new TextDecoder();

// Loads the module; resolves to an object whose convert() may be called any number of times.
export async function createPolyref() {
  const core = await createCore({ wasmBinary });

  // A UTF-8 text the module wrote, read before the next call replaces it.
  const textAt = (data, size) => utf8Decoder.decode(core.HEAPU8.subarray(data, data + size));
  // Kinds, marks and keys as the engine knows them, for pages that list them.
  const names = JSON.parse(textAt(core._polyref_names_data(), core._polyref_names_size()));

  // Copies `parts` into one block of module memory, calls `use` with their addresses, frees it.
  function withBytes(parts, use) {
    const total = parts.reduce((sum, part) => sum + part.length, 0);
    const block = core._malloc(Math.max(total, 1));
    try {
      const addresses = [];
      let at = block;
      for (const part of parts) {
        core.HEAPU8.set(part, at);
        addresses.push(at);
        at += part.length;
      }
      return use(addresses);
    } finally {
      core._free(block);
    }
  }

  return {
    names,

    // Converts one document as a command-line run on that one file does. `bytes` is a
    // Uint8Array; `name` is the input file's name, which messages start with. Returns the output
    // (as far as it got) and, after a failure, the error as data; `message` is the line the
    // command line prints, without its line end.
    convert(bytes, { name = 'page.txt' } = {}) {
      if (!(bytes instanceof Uint8Array)) {
        throw new TypeError('polyref.convert expects a Uint8Array');
      }
      const inputName = utf8.encode(name);
      return withBytes([bytes, inputName], ([input, nameAt]) => {
        core._polyref_convert(input, bytes.length, nameAt, inputName.length);
        // Memory may have grown during the call: take fresh views.
        const outputData = core._polyref_output_data();
        const output = core.HEAPU8.slice(outputData, outputData + core._polyref_output_size());
        const recordSize = core._polyref_record_size();
        if (recordSize === 0) {
          return { output, error: null };
        }
        const { error } = JSON.parse(textAt(core._polyref_record_data(), recordSize));
        return { output, error };
      });
    },

    // The name of the file the command line writes for the input file `name` (`notes.txt`
    // gives `notes.html`, `notes` gives `notes.html`).
    outputNameFor(name) {
      const inputName = utf8.encode(name);
      return withBytes([inputName], ([nameAt]) => {
        const at = core._polyref_output_name(nameAt, inputName.length);
        return utf8Decoder.decode(core.HEAPU8.subarray(at, core.HEAPU8.indexOf(0, at)));
      });
    },
  };
}

export default createPolyref;
