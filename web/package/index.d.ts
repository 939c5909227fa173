export interface ShrinkOptions {
  /** Check the output against the input before it is given (see the tool's --verify). */
  verify?: boolean;
  /** Each of the conversion's own messages, as the command line prints them. */
  onMessage?: (message: string) => void;
}

export interface ShrinkCounts {
  inputBytes: number;
  outputBytes: number;
  inputInstances: number;
  outputInstances: number;
}

export interface ShrinkResult {
  /** The smaller file: gzip again when the input was gzip, at the level its header says it was made at; a ZIP archive of the same entry when it was one. */
  output: Uint8Array;
  counts: ShrinkCounts;
  verified: boolean;
  compressed: boolean;
}

/** The library's name for each failure (its ErrorCode). */
export type ShrinkErrorCode =
  /** Bytes that are no ISO 10303-21 file: text, binary, or empty. */
  | 'NOT_EXCHANGE_FILE'
  /** gzip data or a ZIP archive (by its signature) that is damaged or cut short. */
  | 'CORRUPT_COMPRESSED'
  /** A ZIP archive of several entries or none, an encrypted entry, or one of another method than stored or deflated. */
  | 'UNSUPPORTED_ARCHIVE'
  /** An instance name that cannot be read: nothing is written. */
  | 'INVALID_INSTANCE_NAME'
  /** The output, checked with `verify`, does not match its input. */
  | 'OUTPUT_MISMATCH'
  /** The file, or what it inflates to, does not fit in memory. */
  | 'OUT_OF_MEMORY'
  /** Text that is not UTF-8, where the caller asked for it to be. */
  | 'NOT_UTF8'
  /** Compressed data in a build without gzip. */
  | 'NO_COMPRESSION'
  /** A fault of the library itself (the description says what). */
  | 'INTERNAL'
  /** Any other failure. */
  | 'FAILED';

export class ShrinkError extends Error {
  code: ShrinkErrorCode;
  description: string;
  /** The conversion's own messages before the failure, each ended by a line feed. */
  messages: string;
}

/**
 * Merges the identical instances of an ISO 10303-21 (STEP) file held in memory.
 * Takes bytes (a Buffer is a Uint8Array); rejects with a TypeError for anything else, and with a
 * ShrinkError for every failure.
 */
export function shrink(bytes: Uint8Array | ArrayBuffer, options?: ShrinkOptions): Promise<ShrinkResult>;
