'use strict';
// Atmosphere framing of the DXtrade push connection, and the raw WebSocket frame bytes
// that the split-frame fault writes to the socket itself.
//
// The client connects with X-Atmosphere-TrackMessageSize=true, so every message in a
// text frame is preceded by its length and "|". Several messages in one frame are
// separated by "|" as well: "36|<tracking id>|123|{...}|45|{...}". The length counts
// UTF-16 code units of the message, as Atmosphere's Java server and JavaScript client
// count string lengths; for the ASCII texts the simulator sends it equals the byte count.

// The JSON envelope of one push message. Keys in the order DXtrade writes them.
function envelope(message) {
  return JSON.stringify({ type: message.type, accountId: message.accountId ?? null, body: message.body ?? null });
}

// One text frame carrying the given message texts (already serialized).
function frameTexts(texts) {
  return texts.map((text) => `${text.length}|${text}`).join('|');
}

// One text frame carrying the given push messages ({type, accountId, body}).
function frameMessages(messages) {
  return frameTexts(messages.map(envelope));
}

// The first frame of a push connection: the tracking id, then the messages.
function firstFrame(trackingId, messages) {
  return frameTexts([trackingId, ...messages.map(envelope)]);
}

// Bytes of one unmasked, final WebSocket text frame (RFC 6455 section 5.2) as a
// server sends it: FIN + opcode 1, then the payload length in 7, 7+16 or 7+64 bits.
function textFrameBytes(text) {
  const payload = Buffer.from(text, 'utf8');
  const n = payload.length;
  let header;
  if (n < 126) {
    header = Buffer.from([0x81, n]);
  } else if (n < 0x10000) {
    header = Buffer.alloc(4);
    header[0] = 0x81;
    header[1] = 126;
    header.writeUInt16BE(n, 2);
  } else {
    header = Buffer.alloc(10);
    header[0] = 0x81;
    header[1] = 127;
    header.writeBigUInt64BE(BigInt(n), 2);
  }
  return Buffer.concat([header, payload]);
}

// Cuts a frame of `total` bytes into `pieces` parts: the first cut falls after the first
// byte (inside the frame header), the rest of the frame is divided evenly. Returns the
// [start, end) ranges; fewer ranges when the frame is too short for that many pieces.
function splitRanges(total, pieces) {
  if (pieces <= 1 || total <= 1) return [[0, total]];
  const ranges = [[0, 1]];
  const rest = total - 1;
  const count = Math.min(pieces - 1, rest);
  for (let i = 0; i < count; i++) {
    const start = 1 + Math.floor((rest * i) / count);
    const end = 1 + Math.floor((rest * (i + 1)) / count);
    ranges.push([start, end]);
  }
  return ranges;
}

module.exports = { envelope, frameTexts, frameMessages, firstFrame, textFrameBytes, splitRanges };
