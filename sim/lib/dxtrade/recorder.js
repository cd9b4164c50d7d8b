'use strict';
// Record of everything the simulator received: HTTP requests (also the push upgrade
// request) and every frame and lifecycle event of the push connections. Each entry is
// appended as one JSON line to the record file, written before the simulator answers,
// so a test that got its answer finds the entry on disk. The control endpoint reads the
// copy kept in memory.
const fs = require('fs');
const { performance } = require('node:perf_hooks');

// Wall-clock time in whole microseconds since the epoch, for latency measurements
// against a client's clock: the process's start on the wall clock plus the monotonic
// clock since then, so it never steps back within one run.
function epochMicros() {
  return Math.round((performance.timeOrigin + performance.now()) * 1000);
}

class Recorder {
  constructor({ file = null, keep = false } = {}) {
    // Only the owner may read it: it holds session cookies and CSRF tokens.
    this.fd = file ? fs.openSync(file, 'a', 0o600) : null;
    this.entries = keep ? [] : null;
    this.seq = 0;
  }

  add(entry) {
    // Both times come from one clock reading, so they always agree.
    const timeUs = epochMicros();
    const record = { seq: ++this.seq, time: Math.floor(timeUs / 1000), timeUs, ...entry };
    if (this.fd !== null) fs.writeSync(this.fd, `${JSON.stringify(record)}\n`);
    if (this.entries) this.entries.push(record);
    return record;
  }

  // Entries with a sequence number above `since`.
  list(since = 0) {
    return this.entries ? this.entries.filter((e) => e.seq > since) : [];
  }

  clear() {
    if (this.entries) this.entries.length = 0;
  }

  close() {
    if (this.fd !== null) {
      fs.closeSync(this.fd);
      this.fd = null;
    }
  }
}

// Header list as [name, value] pairs in the order received.
function headerPairs(rawHeaders) {
  const pairs = [];
  for (let i = 0; i + 1 < rawHeaders.length; i += 2) pairs.push([rawHeaders[i], rawHeaders[i + 1]]);
  return pairs;
}

module.exports = { Recorder, headerPairs };
