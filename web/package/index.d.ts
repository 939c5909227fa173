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
  /** The smaller file: gzip again when the input was gzip. */
  output: Uint8Array;
  counts: ShrinkCounts;
  verified: boolean;
  compressed: boolean;
}

export type ShrinkErrorCode =
  | 'FAILED'
  | 'OUT_OF_MEMORY'
  | 'NOT_UTF8'
  | 'INVALID_INSTANCE_NAME'
  | 'INTERNAL'
  | 'OUTPUT_MISMATCH';

export class ShrinkError extends Error {
  code: ShrinkErrorCode;
  description: string;
}

/** Merges the identical instances of an ISO 10303-21 (STEP) file held in memory. */
export function shrink(bytes: Uint8Array | ArrayBuffer, options?: ShrinkOptions): Promise<ShrinkResult>;
