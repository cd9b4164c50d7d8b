'use strict';
// Every event of an @stoqey/ib client in one log, for the peer tests: take()
// waits for the next entry (after the last one taken) of a name whose
// arguments satisfy match.

class EventLog {
  // `names`: the events to listen to; `eventName`: the library's EventName table.
  constructor(ib, names, eventName) {
    this.entries = [];
    this.cursor = 0;
    for (const name of names) ib.on(eventName[name], (...args) => this.entries.push({ name, args }));
  }

  async take(name, match = () => true, timeoutMs = 3000) {
    const deadline = Date.now() + timeoutMs;
    for (;;) {
      for (let i = this.cursor; i < this.entries.length; i++) {
        const e = this.entries[i];
        if (e.name === name && match(...e.args)) {
          this.cursor = i + 1;
          return e.args;
        }
      }
      if (Date.now() > deadline) throw new Error(`no ${name} event arrived`);
      await new Promise((resolve) => setTimeout(resolve, 5));
    }
  }

  // Arguments of every `name` event between the last taken entry and the next `end` event.
  async between(name, end) {
    const start = this.cursor;
    await this.take(end);
    return this.entries.slice(start, this.cursor).filter((e) => e.name === name).map((e) => e.args);
  }

  // Asks for the current time and answers every event before its answer: the
  // simulator answers in order, so these are all it sent for the requests and
  // control commands before.
  async settle(ib) {
    const start = this.cursor;
    ib.reqCurrentTime();
    await this.take('currentTime');
    return this.entries.slice(start, this.cursor - 1);
  }

  // "unprocessed data", "underrun" or "no parser" errors mean a layout mismatch.
  decodingErrors() {
    return this.entries.filter((e) => e.name === 'error' && /unprocessed|underrun|No parser|Decoding/i.test(e.args[0]?.message ?? ''));
  }
}

module.exports = { EventLog };
