'use strict';
// TWS API socket framing: the client's opening bytes ("API\0", a 4-byte big-endian
// length, the version range text) and every later frame (a 4-byte big-endian length,
// then text fields each ended by a NUL byte).
const API_PREFIX = Buffer.from('API\0', 'latin1');
// Frames longer than this are taken as a broken stream, as IB's own clients do.
const MAX_FRAME = 0xffffff;

class WireError extends Error {}

// Non-ASCII text goes out as \uXXXX escapes, as TWS writes it to every client of a
// modern API version.
function escapeText(text) {
  return text.replace(/[^\x00-\x7f]/g, (c) => `\\u${c.charCodeAt(0).toString(16).padStart(4, '0')}`);
}

// One frame from a list of field values (numbers, texts, booleans as 1/0).
function encodeFrame(fields) {
  const text = fields.map((f) => `${escapeText(fieldText(f))}\0`).join('');
  const body = Buffer.from(text, 'utf8');
  const prefix = Buffer.alloc(4);
  prefix.writeUInt32BE(body.length, 0);
  return Buffer.concat([prefix, body]);
}

function fieldText(value) {
  if (value === null || value === undefined) return '';
  if (typeof value === 'boolean') return value ? '1' : '0';
  return String(value);
}

// Splits a frame's payload at its NUL bytes; the item after the last NUL is dropped.
function splitFields(payload) {
  const parts = payload.toString('utf8').split('\0');
  parts.pop();
  return parts;
}

// Collects bytes from the socket and hands out the opening handshake once and then
// whole frames. next() returns null while the bytes of the next item are incomplete.
class FrameReader {
  constructor() {
    this.buffer = Buffer.alloc(0);
    this.handshakeDone = false;
  }

  push(chunk) {
    this.buffer = Buffer.concat([this.buffer, chunk]);
  }

  // {kind: 'handshake', text} or {kind: 'frame', fields}; throws WireError on bytes that
  // cannot be the protocol.
  next() {
    if (!this.handshakeDone) {
      if (this.buffer.length < API_PREFIX.length) {
        if (!API_PREFIX.subarray(0, this.buffer.length).equals(this.buffer)) throw new WireError('connection did not start with "API\\0"');
        return null;
      }
      if (!this.buffer.subarray(0, 4).equals(API_PREFIX)) throw new WireError('connection did not start with "API\\0"');
      const item = this.takeSized(4);
      if (item === null) return null;
      this.handshakeDone = true;
      return { kind: 'handshake', text: item.toString('latin1') };
    }
    const item = this.takeSized(0);
    return item === null ? null : { kind: 'frame', fields: splitFields(item) };
  }

  takeSized(offset) {
    if (this.buffer.length < offset + 4) return null;
    const length = this.buffer.readUInt32BE(offset);
    if (length > MAX_FRAME) throw new WireError(`frame length ${length} exceeds ${MAX_FRAME}`);
    const end = offset + 4 + length;
    if (this.buffer.length < end) return null;
    const item = this.buffer.subarray(offset + 4, end);
    this.buffer = this.buffer.subarray(end);
    return item;
  }
}

// The highest version of a "v<min>..<max>" range text (connect options after a blank
// are ignored), or null when the text is not such a range.
function parseVersionRange(text) {
  const m = /^v([0-9]{1,4})(?:\.\.([0-9]{1,4}))?(?: .*)?$/.exec(text);
  if (!m) return null;
  const min = Number(m[1]);
  const max = m[2] === undefined ? min : Number(m[2]);
  return min <= max ? { min, max } : null;
}

module.exports = { API_PREFIX, MAX_FRAME, WireError, encodeFrame, splitFields, FrameReader, parseVersionRange, escapeText };
