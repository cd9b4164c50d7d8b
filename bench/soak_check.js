#!/usr/bin/env node
// The invariants of one soak phase, from what bench/soak_phase.sh left in
// OUT_DIR: the simulator's record (record.jsonl) and final orders
// (sim_orders.jsonl), the key presses with the status each led to
// (presses.jsonl), the faults injected (faults.jsonl), the order journal
// (journal.json), the RSS samples (rss.txt) and the end of the run
// (phase.json). Prints one PASS/FAIL line per invariant with its figures;
// exits 1 when any fails.
//
//   node bench/soak_check.js OUT_DIR
'use strict';

const fs = require('fs');
const path = require('path');

const dir = process.argv[2];
const read = (name) => fs.readFileSync(path.join(dir, name), 'utf8');
const readOr = (name, fallback) => (fs.existsSync(path.join(dir, name)) ? read(name) : fallback);
const jsonLines = (text) => text.split('\n').filter((l) => l.trim() !== '').map((l) => JSON.parse(l));

// RSS bounds, in kB. The program's working set is a few MB of screen,
// state and buffers; the message log, the print history and the event
// channel are bounded by design, so after the first minute (connections,
// thread stacks, caches warmed) the resident size should stay flat. 10 MB of
// growth over a run is far more than any bounded structure accounts for.
const kGrowthBoundKb = 10 * 1024;
const kMaxBoundKb = 100 * 1024;

// TWS order states as the journal stores them (the adapter's conversion).
const twsJournalStatus = {
  ApiPending: 'PENDING', PendingSubmit: 'PENDING', PreSubmitted: 'PENDING', Submitted: 'WORKING',
  Filled: 'FILLED', Cancelled: 'CANCELLED', ApiCancelled: 'CANCELLED', Inactive: 'REJECTED',
};

function load() {
  const phase = JSON.parse(read('phase.json'));
  const record = jsonLines(readOr('record.jsonl', ''));
  const presses = jsonLines(readOr('presses.jsonl', ''));
  const faults = jsonLines(readOr('faults.jsonl', ''));
  const journalText = readOr('journal.json', '').trim();
  const journal = journalText === '' ? [] : JSON.parse(journalText);
  const simAnswers = jsonLines(readOr('sim_orders.jsonl', ''));
  const rss = readOr('rss.txt', '').split('\n').filter(Boolean).map((l) => l.split(' ').map(Number));
  return { phase, record, presses, faults, journal, simAnswers, rss };
}

// The simulator's orders in one form: key, account, status as the journal
// would hold it, filled quantity.
function simOrders(kind, answers) {
  if (kind === 'dxtrade') {
    return answers.flatMap((a) => a.orders.map((o) => ({
      key: String(o.orderId), account: String(o.account), status: o.status, filled: o.filledQuantity ?? 0,
    })));
  }
  return answers.flatMap((a) => a.orders.map((o) => ({
    key: String(o.orderId), account: o.account, status: twsJournalStatus[o.status] ?? o.status.toUpperCase(),
    filled: o.filled ?? 0, simStatus: o.status,
  })));
}

// What reached the simulator: order placements with the id the client gave
// them, and cancels with the order they name.
function wireRequests(kind, record) {
  const placements = [];
  const cancels = [];
  const switches = [];
  if (kind === 'dxtrade') {
    for (const e of record) {
      if (e.kind !== 'http') continue;
      const route = e.path.split('?')[0];
      if (e.method === 'POST' && (route === '/api/orders/single' || route === '/api/positions/close')) {
        let requestId = null;
        try { requestId = JSON.parse(e.body).requestId ?? null; } catch { /* malformed: no id */ }
        placements.push({ id: requestId, route, body: e.body, time: e.time });
      } else if (e.method === 'DELETE' && route === '/api/orders/cancel') {
        cancels.push({ key: new URLSearchParams(e.path.split('?')[1] ?? '').get('orderChainId'), time: e.time });
      } else if (e.method === 'POST' && route === '/api/accounts/switch') {
        switches.push({ account: new URLSearchParams(e.path.split('?')[1] ?? '').get('accountId'), time: e.time });
      }
    }
  } else {
    for (const e of record) {
      if (e.kind !== 'frame') continue;
      if (e.fields[0] === '3') placements.push({ id: e.fields[1], time: e.time });
      // cancelOrder at the simulator's default server version: id, then the manual cancel time.
      if (e.fields[0] === '4') cancels.push({ key: e.fields[1], time: e.time });
    }
  }
  return { placements, cancels, switches };
}

function duplicates(values) {
  const seen = new Map();
  for (const v of values) seen.set(v, (seen.get(v) ?? 0) + 1);
  return [...seen].filter(([, n]) => n > 1).map(([v, n]) => `${v}×${n}`);
}

// The journal's newest row per order: the highest version, then the latest insert.
function newestRows(journal) {
  const newest = new Map();
  for (const row of journal) {
    const key = String(row.order_id);
    const have = newest.get(key);
    const newer = !have || (row.version ?? -1) > (have.version ?? -1) ||
      ((row.version ?? -1) === (have.version ?? -1) && row.id > have.id);
    if (newer) newest.set(key, row);
  }
  return newest;
}

const results = [];
function report(name, pass, figures) {
  results.push(pass);
  console.log(`${pass ? 'PASS' : 'FAIL'} ${name}: ${figures}`);
}

function main() {
  const { phase, record, presses, faults, journal, simAnswers, rss } = load();
  const kind = phase.kind;
  console.log(`-- ${kind}: seed ${phase.seed}, ${phase.seconds} s`);

  const orderPresses = presses.filter((p) => p.kind === 'order');
  const cancelPresses = presses.filter((p) => p.kind === 'cancel');
  const switchPresses = presses.filter((p) => p.kind === 'switch');
  const injected = faults.filter((f) => f.fault);
  const byFault = {};
  for (const f of injected) byFault[f.fault] = (byFault[f.fault] ?? 0) + 1;
  const faultErrors = faults.filter((f) => f.error);
  console.log(`presses: ${presses.length} logged (orders ${orderPresses.length}, cancels ${cancelPresses.length}, ` +
    `switches ${switchPresses.length}); faults injected: ${injected.length} ` +
    `${JSON.stringify(byFault)}${faultErrors.length ? `, ${faultErrors.length} control errors` : ''}`);

  // 1. Alive and the terminal sane.
  report('program alive, link back, terminal sane after q',
    phase.aliveAtEnd === 'yes' && phase.aliveAfterSettle === 'yes' && phase.linkBack === 'yes' && phase.terminal === 'sane',
    `alive at the end of the keys: ${phase.aliveAtEnd}; link back after the faults: ${phase.linkBack}; ` +
    `alive after settling: ${phase.aliveAfterSettle}; terminal: ${phase.terminal}`);

  // 2. No order reached the simulator twice for one press.
  const wire = wireRequests(kind, record);
  // TWS gives an order id back when the gateway never took the order (a hung
  // gateway swallows it; the next connection's nextValidId offers it again),
  // so an id sent again counts only when fewer presses than placements
  // reported it as sent.
  const pressesNaming = (id) => presses.filter((p) => p.kind === 'order' && new RegExp(`Order ${id} submitted`).test(p.status)).length;
  const placementDuplicates = duplicates(wire.placements.map((p) => p.id))
    .filter((d) => kind !== 'tws' || pressesNaming(d.split('×')[0]) < Number(d.split('×')[1]));
  const cancelDuplicates = duplicates(wire.cancels.map((c) => c.key));
  report('no order twice for one press',
    wire.placements.length <= orderPresses.length && placementDuplicates.length === 0 &&
      wire.cancels.length <= cancelPresses.length,
    `${wire.placements.length} placements for ${orderPresses.length} order presses; ` +
    `repeated ${kind === 'dxtrade' ? 'requestIds' : 'order ids'}: ${placementDuplicates.join(', ') || 'none'}; ` +
    `${wire.cancels.length} cancels for ${cancelPresses.length} cancel presses` +
    (cancelDuplicates.length ? ` (the same order cancelled more than once: ${cancelDuplicates.join(', ')})` : ''));

  // 3. Every order the simulator holds is in the journal at its last state.
  const held = simOrders(kind, simAnswers);
  const newest = newestRows(journal);
  const mismatches = [];
  for (const o of held) {
    const row = newest.get(o.key);
    if (!row) mismatches.push(`${o.key} (${o.account} ${o.simStatus ?? o.status}) missing`);
    else if (row.status !== o.status || Number(row.filled_quantity ?? 0) !== Number(o.filled))
      mismatches.push(`${o.key}: journal ${row.status} filled ${row.filled_quantity ?? 0}, simulator ${o.status} filled ${o.filled}`);
  }
  const journalOnly = [...newest.keys()].filter((k) => !held.some((o) => o.key === k));
  report('every simulator order in the journal at its last state', held.length > 0 && mismatches.length === 0,
    `${held.length} orders at the simulator, ${newest.size} in the journal (${journal.length} rows)` +
    (journalOnly.length ? `, ${journalOnly.length} only in the journal (${journalOnly.map((k) => `${k} ${newest.get(k).status}`).join(', ')})` : '') +
    (mismatches.length ? `; differences: ${mismatches.join('; ')}` : ''));

  // 4. RSS bounded.
  if (rss.length === 0) {
    report('RSS bounded', false, 'no samples');
  } else {
    const first = rss[0][1];
    const max = Math.max(...rss.map((s) => s[1]));
    const last = rss[rss.length - 1][1];
    // The reference: the first sample after a minute, or after a third of a shorter run.
    const refMs = Math.min(60000, (rss[rss.length - 1][0]) / 3);
    const ref = (rss.find((s) => s[0] >= refMs) ?? rss[0])[1];
    const mb = (kb) => (kb / 1024).toFixed(1);
    report('RSS bounded', last - ref <= kGrowthBoundKb && max <= kMaxBoundKb,
      `first ${mb(first)} MB, at ${(refMs / 1000).toFixed(0)} s ${mb(ref)} MB, max ${mb(max)} MB, last ${mb(last)} MB ` +
      `(${rss.length} samples; bounds: growth after the reference <= ${mb(kGrowthBoundKb)} MB, max <= ${mb(kMaxBoundKb)} MB)`);
  }

  // 5. No refused action reported as done: every status that names an order
  // as placed, rejected or cancelled has it at the simulator; and every order
  // the simulator carried out for a press was either reported or reported
  // as of unknown outcome (an answer cut off, or still pending when the
  // driver moved on), never as failed.
  const falseSuccess = [];
  const heldKeys = new Map(held.map((o) => [o.key, o]));
  const placedIds = new Set(wire.placements.map((p) => String(p.id)));
  const cancelledKeys = new Set(wire.cancels.map((c) => String(c.key)));
  const named = new Set();
  let successes = 0;
  for (const p of presses) {
    const s = p.status;
    if (p.kind === 'order') {
      const dx = s.match(/(?:→ |Sent: )order (\d+)|^Order (\d+) rejected/);
      const tws = s.match(/Order (\d+) submitted/);
      if (kind === 'dxtrade' && dx) {
        const key = dx[1] ?? dx[2];
        successes += 1;
        named.add(key);
        if (!heldKeys.has(key)) falseSuccess.push(`"${s}": the simulator holds no order ${key}`);
      } else if (kind === 'tws' && tws) {
        successes += 1;
        named.add(tws[1]);
        if (!placedIds.has(tws[1])) falseSuccess.push(`"${s}": no placeOrder ${tws[1]} reached the simulator`);
      }
    } else if (p.kind === 'cancel') {
      const done = s.match(/^Cancelling (\S+) (BUY|SELL) \S+ ×\S+$/);
      if (done) {
        successes += 1;
        const order = heldKeys.get(done[1]);
        if (!cancelledKeys.has(done[1])) falseSuccess.push(`"${s}": no cancel of ${done[1]} reached the simulator`);
        else if (!order || !/^CANCEL/.test(order.status)) falseSuccess.push(`"${s}": the simulator has ${done[1]} ${order ? order.status : 'not at all'}`);
      }
    } else if (p.kind === 'switch' && kind === 'dxtrade') {
      const done = s.match(/^Switching to (\S+)$/);
      if (done) {
        successes += 1;
        if (!wire.switches.some((w) => w.account === done[1])) falseSuccess.push(`"${s}": no switch to ${done[1]} reached the simulator`);
      }
    }
  }
  // Orders the simulator carried out for the soak's presses (the starting
  // orders are not among them) that no status named.
  const soakRequestIds = new Set(wire.placements.map((p) => String(p.id)));
  const carriedOut = kind === 'dxtrade'
    ? simAnswers.flatMap((a) => a.orders).filter((o) => soakRequestIds.has(String(o.clientOrderId ?? o.orderCode))).map((o) => String(o.orderId))
    : held.filter((o) => soakRequestIds.has(o.key)).map((o) => o.key);
  const unnamed = carriedOut.filter((k) => !named.has(k));
  const unknown = presses.filter((p) => p.kind === 'order' && /outcome unknown/.test(p.status)).length;
  const unsettled = presses.filter((p) => p.kind === 'order' && /ending…/.test(p.status)).length;
  // A press whose own outcome the driver never saw: another message (a link
  // notice, a reconnect) took the status line first.
  const ownOutcome = /→|Sent:|[Ee]rror|refused|still pending|^No |^Order \d+ rejected|Enter valid|Over a limit|Not connected/;
  const overwritten = presses.filter((p) => p.kind === 'order' && !ownOutcome.test(p.status)).length;
  const dropsHit = injected.filter((f) => f.fault === 'drop-order-answer' && f.consumed).length;
  report('no refused action reported as done', falseSuccess.length === 0 && unnamed.length <= unknown + unsettled + overwritten,
    `${successes} successes reported, each found at the simulator; ${carriedOut.length} orders carried out, ` +
    `${unnamed.length} of them not named by a status (${unnamed.join(', ') || 'none'}) against ${unknown} "outcome unknown"` +
    `, ${unsettled} still pending when the driver moved on and ${overwritten} whose status another message replaced` +
    (kind === 'dxtrade' ? `; ${dropsHit} order answers dropped by the simulator` : '') +
    (falseSuccess.length ? `; false: ${falseSuccess.join('; ')}` : ''));

  const outcomes = {};
  for (const p of presses) {
    const shape = p.status.replace(/[0-9]+(\.[0-9]+)?/g, 'N').replace(/ [A-Z]{2,5} /g, ' S ').slice(0, 60);
    outcomes[shape] = (outcomes[shape] ?? 0) + 1;
  }
  fs.writeFileSync(path.join(dir, 'outcomes.json'), JSON.stringify(outcomes, null, 1));
  process.exit(results.every(Boolean) ? 0 : 1);
}

main();
