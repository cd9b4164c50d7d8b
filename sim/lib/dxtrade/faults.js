'use strict';
// Fault switches and the behaviour settings that tests change the same way. Each has a
// command-line flag and a key of the control endpoint's "faults" command; both are
// checked against the same table. Push-connection faults set on a running simulator
// apply to push connections opened afterwards (redirectUpgrade counts down on every
// upgrade request), except pushSilent, which also silences or wakes the open ones; the
// REST faults and settings apply to the next request.
const { fromJson, UsageError } = require('../common/args');

const DEFAULT_OVERSIZE_BYTES = 20 * 1024 * 1024;

const FAULTS = {
  // Close each push connection this many ms after it opened ("frame": a close frame
  // without code; "drop": the TCP connection is closed (FIN) without a close frame;
  // "reset": the TCP connection is reset (RST) without a close frame).
  closeAfterMs: { flag: 'close-after-ms', type: 'int', nullable: true, default: null },
  closeMode: { flag: 'close-mode', type: 'enum', values: ['frame', 'drop', 'reset'], default: 'frame' },
  // Send a frame of undecodable parts this many ms after the first frame.
  garbageAfterMs: { flag: 'garbage-after-ms', type: 'int', nullable: true, default: null },
  // Send one text frame of oversizeBytes bytes this many ms after the first frame.
  oversizeAfterMs: { flag: 'oversize-after-ms', type: 'int', nullable: true, default: null },
  oversizeBytes: { flag: 'oversize-bytes', type: 'int', min: 1, max: 512 * 1024 * 1024, default: DEFAULT_OVERSIZE_BYTES },
  // Write the first frame to the socket in splitPieces TCP writes, splitPauseMs apart.
  splitFirstFrame: { flag: 'split-first-frame', type: 'bool', default: false },
  splitPieces: { flag: 'split-pieces', type: 'int', min: 2, max: 1000, default: 3 },
  splitPauseMs: { flag: 'split-pause-ms', type: 'int', default: 1000 },
  // Answer this many upgrade requests with a redirect instead of accepting them.
  redirectUpgrade: { flag: 'redirect-upgrade', type: 'int', default: 0 },
  redirectStatus: { flag: 'redirect-status', type: 'int', oneOf: [301, 302, 303, 307, 308], default: 307 },
  // Push connections fall silent: nothing is written (frames wait in the connection's
  // queue, the periodic pings are skipped) and nothing is read, so the client's pings
  // get no pong; the TCP connection stays open. Switching it off resumes them.
  pushSilent: { flag: 'push-silent', type: 'bool', default: false },

  // --- REST side ---
  // Every login is answered "successful": false, whatever the credentials.
  loginRefused: { flag: 'login-refused', type: 'bool', default: false },
  // Requests to this path (e.g. "/api/orders/single") get an HTML page with status
  // htmlStatus instead of being carried out.
  htmlOn: { flag: 'html-on', type: 'string', pattern: /^\//, nullable: true, default: null },
  htmlStatus: { flag: 'html-status', type: 'int', min: 200, max: 599, default: 200 },
  // Requests to this path are answered with a redirect to /login (status
  // redirectOnStatus) instead of being carried out, as an expired session is. "*" means
  // every path except the login page (GET /) and the login (POST /api/auth/login).
  redirectOn: { flag: 'redirect-on', type: 'string', pattern: /^(\/|\*$)/, nullable: true, default: null },
  redirectOnStatus: { flag: 'redirect-on-status', type: 'int', oneOf: [301, 302, 303, 307, 308], default: 302 },
  // The account switch answers 403 and changes nothing.
  switchForbidden: { flag: 'switch-forbidden', type: 'bool', default: false },
  // The account switch request's connection is cut before any answer; nothing changes.
  switchDrop: { flag: 'switch-drop', type: 'bool', default: false },
  // The pre-check answers 500.
  precheckError: { flag: 'precheck-error', type: 'bool', default: false },
  // Answers wait this many ms after the request was carried out (only those to
  // delayPath when it is set).
  delayMs: { flag: 'delay-ms', type: 'int', max: 600000, default: 0 },
  delayPath: { flag: 'delay-path', type: 'string', pattern: /^\//, nullable: true, default: null },
  // The next N order requests are carried out, then their connection is cut before
  // the answer.
  dropOrderAnswer: { flag: 'drop-order-answer', type: 'int', default: 0 },
  // Orders for more shares are rejected (REJECTED order and a TRADE_LOG MESSAGE).
  maxOrderQuantity: { flag: 'max-order-quantity', type: 'int', min: 1, default: 100000 },
  // Form of short-locate refusals: failed / error (200 with that status), http (4xx with
  // "message"), http-error (4xx with "error" only).
  locateErrorForm: { flag: 'locate-error-form', type: 'enum', values: ['failed', 'error', 'http', 'http-error'], default: 'failed' },
  // Refuse every short-locate request with this text.
  locateReject: { flag: 'locate-reject', type: 'string', nullable: true, default: null },
  // Time until a short-locate offer arrives (and an accepted one is filled), and how
  // long an offer stays open.
  locateQuoteMs: { flag: 'locate-quote-ms', type: 'int', max: 600000, default: 300 },
  locateExpiryMs: { flag: 'locate-expiry-ms', type: 'int', min: 1, max: 86400000, default: 60000 },
};

function defaultFaults() {
  const faults = {};
  for (const [key, option] of Object.entries(FAULTS)) faults[key] = option.default;
  return faults;
}

// Command-line options of the fault switches, in the table form of common/args.
function faultOptions() {
  const table = {};
  for (const [key, option] of Object.entries(FAULTS)) table[option.flag] = { ...option, key };
  return table;
}

// Checks a control command's fault settings; returns the checked values by key.
function checkFaultPatch(patch) {
  const out = {};
  for (const [key, value] of Object.entries(patch)) {
    const option = FAULTS[key];
    if (!option) throw new UsageError(`unknown fault "${key}"`);
    out[key] = fromJson(value, option, key);
  }
  return out;
}

// A text frame whose parts the client cannot decode: length runs that match nothing,
// text that is not JSON, truncated JSON, JSON that is no envelope, an envelope without
// "type", a 35-character near-miss of a tracking id and control characters.
function garbageFrame() {
  return [
    '17',
    'this is not json',
    '12',
    '{"type":"QUO',
    '2',
    '[]',
    '24',
    '{"accountId":1,"body":{}}',
    '0123456789abcdef0123456789abcdef012',
    '\u0001\u0002binary-ish',
  ].join('|');
}

// A text frame of exactly `bytes` bytes: one length-prefixed envelope of a type the
// client does not know, padded to size (plain padding when too small for an envelope).
function oversizedFrame(bytes) {
  const head = '{"type":"SIM_PADDING","accountId":null,"body":"';
  const tail = '"}';
  for (let digits = 1; digits <= 10; digits++) {
    const messageLength = bytes - digits - 1;
    const padding = messageLength - head.length - tail.length;
    if (padding < 0) break;
    if (String(messageLength).length === digits) {
      return `${messageLength}|${head}${'x'.repeat(padding)}${tail}`;
    }
  }
  return 'x'.repeat(bytes);
}

module.exports = { FAULTS, defaultFaults, faultOptions, checkFaultPatch, garbageFrame, oversizedFrame };
