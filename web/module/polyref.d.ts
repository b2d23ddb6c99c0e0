// Types of the polyref ES module.

export type ErrorKind =
  | 'read_failed'
  | 'write_failed'
  | 'mixed_breathings'
  | 'mixed_accents'
  | 'too_many_marks'
  | 'invalid_combination';

export type Mark =
  | 'smooth'
  | 'rough'
  | 'acute'
  | 'grave'
  | 'circumflex'
  | 'diaeresis'
  | 'iota_subscript';

export interface ConversionError {
  kind: ErrorKind;
  /** 1-based line and byte column of the place just after the last byte read. */
  line: number;
  column: number;
  /** Mark errors: the byte where the error was found, and the marks pending there. */
  byte: number;
  marks: Mark[];
  /** Mark errors: the `$` that opened the passage. */
  passageLine: number;
  passageColumn: number;
  /** The line the command line prints, e.g. "page.txt:12:31 Invalid diacritic combination: k with acute ",
   * decoded as UTF-8 (a byte that is not UTF-8 shows as U+FFFD; a line feed as CR LF). */
  message: string;
  /** The same line, the exact bytes the command line writes (without the line end after it). */
  messageBytes: Uint8Array;
}

export interface Conversion {
  /** The converted bytes; after an error, as far as the conversion got. */
  output: Uint8Array;
  error: ConversionError | null;
}

/** Thrown by convert when the output would pass `maxOutputBytes`. */
export interface TooLargeError extends RangeError {
  kind: 'too_large';
}

/** A key with an action inside a passage, as the engine's tables hold it. */
export interface Key {
  /** What is typed: "a", "/", or a doubling key typed twice ("[["). */
  key: string;
  role: 'letter' | 'sigma' | 'mark' | 'doubling' | 'quotation';
  /** The HTML written (sigma: the medial form; quotation: the opening mark); not for marks. */
  text?: string;
  /** Sigma: the final form; quotation: the closing mark. */
  otherText?: string;
  /** Marks: the mark the key sets for the next letter. */
  mark?: Mark;
}

export interface Names {
  /** Every error kind, in the engine's order ('none' first). */
  kinds: (ErrorKind | 'none' | 'input_not_opened' | 'output_not_opened' | 'output_is_input')[];
  /** Every mark, in the order of its bit. */
  marks: Mark[];
  /** Every key with an action inside a passage, in byte order. */
  keys: Key[];
}

export interface Polyref {
  /** Kinds, marks and keys, read from the engine's own tables. */
  names: Names;
  /** Converts one document as a command-line run on one file named `name` (default page.txt).
   * Throws a TypeError for arguments of the wrong type and a TooLargeError (a RangeError) when
   * the output would pass maxOutputBytes; the instance then works on as before. */
  convert(bytes: Uint8Array, options?: { name?: string }): Conversion;
  /** Converts a document that comes in pieces and yields its output in pieces: the bytes of
   * convert(whole document). Memory holds the text since the last line feed outside a passage.
   * A conversion error ends it with a ConversionFailure after the output before the error. */
  convertChunks(chunks: Iterable<Uint8Array> | AsyncIterable<Uint8Array>,
                options?: { name?: string }): AsyncGenerator<Uint8Array, void, undefined>;
  /** The file the command line writes for an input file name: notes.txt gives notes.html. */
  outputNameFor(inputName: string): string;
}

/** Thrown by convertChunks at a conversion error; `error` is as convert's. */
export class ConversionFailure extends Error {
  error: ConversionError;
}

export interface PolyrefOptions {
  /** The most output bytes one call may give: by default 2^32 (4 GiB), the largest Uint8Array. */
  maxOutputBytes?: number;
}

export function createPolyref(options?: PolyrefOptions): Promise<Polyref>;
export default createPolyref;
