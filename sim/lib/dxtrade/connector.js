'use strict';
// One push connection on "/client/connector". It sends the first frame (tracking id
// and the session's starting messages), then whatever the state and the quote engine
// push, plus WebSocket pings; it records every frame the client sends and applies the
// client's SAVE_USER_SETTINGS message.
//
// All output goes through one queue. Normally an item is handed to `ws` at once; while
// a frame is being written in pieces (split-frame fault) the queue holds everything
// else back, so that no other frame can land in the middle of the split one.
//
// A silent connection (pushSilent fault) behaves like a stalled network path with the
// TCP connection still open: the queue holds everything back (a split write in progress
// stops between pieces), the periodic pings are skipped, and the socket is not read,
// so client frames (pings included) wait unread and get no answer. When the silence
// ends, the socket is read again and the held output goes out in order, as TCP would
// deliver it once the path works again.
const crypto = require('crypto');
const WebSocket = require('ws');
const { firstFrame, frameMessages, textFrameBytes, splitRanges } = require('./atmosphere');
const { garbageFrame, oversizedFrame } = require('./faults');
const { InputError } = require('./state');

class PushConnection {
  constructor({ id, ws, socket, path, state, recorder, faults, pingMs }) {
    this.id = id;
    this.ws = ws;
    this.socket = socket;
    this.path = path;
    this.state = state;
    this.recorder = recorder;
    this.faults = faults; // copy taken when the connection opened
    this.pingMs = pingMs;
    this.trackingId = crypto.randomUUID();
    this.queue = [];
    this.busy = false;
    this.timers = [];
    this.pingCount = 0;
    this.closed = false;
    this.silent = false;
    this.heldSplit = null; // the next piece of a split write stopped by the silence
  }

  start() {
    const { ws } = this;
    ws.on('message', (data, isBinary) => this.onMessage(data, isBinary));
    ws.on('ping', (data) => {
      this.record({ opcode: 'ping', data: data.toString('utf8') });
      this.enqueue({ op: 'pong', data });
    });
    ws.on('pong', (data) => this.record({ opcode: 'pong', data: data.toString('utf8') }));
    ws.on('error', () => {}); // the close event that follows records the outcome
    ws.on('close', (code, reason) => this.onClose(code, reason));

    this.recorder.add({ kind: 'ws-open', connection: this.id, path: this.path, trackingId: this.trackingId });
    if (this.faults.pushSilent) this.setSilent(true);

    const frame = firstFrame(this.trackingId, this.state.initialMessages());
    if (this.faults.splitFirstFrame) {
      this.enqueue({ op: 'split', text: frame, pieces: this.faults.splitPieces, pauseMs: this.faults.splitPauseMs });
    } else {
      this.enqueue({ op: 'text', text: frame });
    }

    const f = this.faults;
    if (f.closeAfterMs !== null) this.after(f.closeAfterMs, () => this.close(f.closeMode));
    if (f.garbageAfterMs !== null) this.after(f.garbageAfterMs, () => this.sendGarbage());
    if (f.oversizeAfterMs !== null) this.after(f.oversizeAfterMs, () => this.sendOversized(f.oversizeBytes));
    if (this.pingMs > 0) {
      const timer = setInterval(() => {
        if (!this.silent) this.ping();
      }, this.pingMs);
      this.timers.push(timer);
    }
  }

  after(ms, fn) {
    this.timers.push(setTimeout(fn, ms));
  }

  record(fields) {
    this.recorder.add({ kind: 'ws', connection: this.id, ...fields });
  }

  // --- output ---------------------------------------------------------------------

  sendMessages(messages) {
    this.enqueue({ op: 'text', text: frameMessages(messages) });
  }

  sendText(text) {
    this.enqueue({ op: 'text', text });
  }

  sendSplit(text, pieces, pauseMs) {
    this.enqueue({ op: 'split', text, pieces, pauseMs });
  }

  sendGarbage() {
    this.enqueue({ op: 'text', text: garbageFrame() });
  }

  sendOversized(bytes) {
    this.enqueue({ op: 'text', text: oversizedFrame(bytes) });
  }

  ping() {
    this.pingCount += 1;
    this.enqueue({ op: 'ping', data: Buffer.from(`ping-${this.pingCount}`) });
  }

  // "frame": close frame without code, after anything already queued (held back while
  // the connection is silent).
  // "drop": the TCP connection is closed at once (FIN), without a close frame.
  // "reset": the TCP connection is reset at once (RST), without a close frame.
  close(mode = 'frame') {
    if (mode === 'drop') {
      this.ws.terminate();
    } else if (mode === 'reset') {
      if (!this.socket.destroyed) this.socket.resetAndDestroy();
    } else {
      this.enqueue({ op: 'close' });
    }
  }

  // Starts or ends the silence (see the top of this file).
  setSilent(on) {
    if (this.closed || on === this.silent) return;
    this.silent = on;
    if (on) {
      this.ws.pause();
      return;
    }
    this.ws.resume();
    const held = this.heldSplit;
    this.heldSplit = null;
    if (held) held();
    else this.pump();
  }

  enqueue(item) {
    if (this.closed) return;
    this.queue.push(item);
    this.pump();
  }

  pump() {
    while (!this.busy && !this.silent && this.queue.length > 0 && this.ws.readyState === WebSocket.OPEN) {
      const item = this.queue.shift();
      switch (item.op) {
        case 'text':
          this.ws.send(item.text);
          break;
        case 'ping':
          this.ws.ping(item.data);
          break;
        case 'pong':
          this.ws.pong(item.data);
          break;
        case 'close':
          this.ws.close();
          break;
        case 'split':
          this.writeSplit(item);
          break;
        default:
          throw new Error(`unknown output ${item.op}`);
      }
    }
  }

  // Writes one text frame straight to the socket in pieces with pauses between them.
  // `ws` has passed everything sent before to the socket already (it writes
  // synchronously without compression), so the byte order on the wire is kept.
  writeSplit({ text, pieces, pauseMs }) {
    this.busy = true;
    const bytes = textFrameBytes(text);
    const ranges = splitRanges(bytes.length, pieces);
    let index = 0;
    const writeNext = () => {
      if (this.closed || this.socket.destroyed) return;
      if (this.silent) {
        this.heldSplit = writeNext;
        return;
      }
      const [start, end] = ranges[index++];
      this.socket.write(bytes.subarray(start, end));
      if (index < ranges.length) {
        this.timers.push(setTimeout(writeNext, pauseMs));
      } else {
        this.busy = false;
        this.pump();
      }
    };
    writeNext();
  }

  // --- input ----------------------------------------------------------------------

  onMessage(data, isBinary) {
    if (isBinary) {
      this.record({ opcode: 'binary', base64: data.toString('base64') });
      return;
    }
    const text = data.toString('utf8');
    this.record({ opcode: 'text', data: text });
    // "X" is the client's keep-alive; DXtrade does not answer it, it only keeps the
    // connection from idling out. Anything else that is an envelope may be a command.
    if (text === 'X') return;
    let message;
    try {
      message = JSON.parse(text);
    } catch {
      return;
    }
    if (message && message.type === 'SAVE_USER_SETTINGS') {
      try {
        this.state.saveUserSettings(message.body && message.body.settings);
      } catch (err) {
        // A malformed settings message changes nothing.
        if (!(err instanceof InputError)) throw err;
      }
    }
  }

  onClose(code, reason) {
    this.closed = true;
    this.queue.length = 0;
    for (const t of this.timers) {
      clearTimeout(t);
      clearInterval(t);
    }
    this.timers.length = 0;
    this.recorder.add({ kind: 'ws-close', connection: this.id, code, reason: reason.toString('utf8') });
    if (this.onClosed) this.onClosed(this);
  }
}

module.exports = { PushConnection };
