#!/usr/bin/env node
// The fault side of the soak: flips the simulators' existing fault switches
// through their control endpoints at random times drawn from a seed, and
// drives the market (quote ticks) itself, so that nothing moves once it
// stops. Every fault it injects goes to the log as one JSON line.
//
//   node bench/soak_chaos.js dxtrade|tws CONTROL_URL SEED SECONDS LOG [--gap-ms MIN,MAX]
//
// After SECONDS (or on SIGTERM) it switches every fault off, wakes silent
// connections, reports the link restored (TWS) and exits 0. The same seed
// gives the same schedule of faults; what the program does meanwhile still
// depends on timing.
'use strict';

const fs = require('fs');

const [kind, controlUrl, seedText, secondsText, logPath, ...rest] = process.argv.slice(2);
if (!['dxtrade', 'tws'].includes(kind) || !controlUrl || !logPath) {
  console.error('usage: soak_chaos.js dxtrade|tws CONTROL_URL SEED SECONDS LOG [--gap-ms MIN,MAX]');
  process.exit(2);
}
const seed = Number(seedText) >>> 0;
const seconds = Number(secondsText);
let [gapMin, gapMax] = [1500, 6000];
if (rest[0] === '--gap-ms') [gapMin, gapMax] = rest[1].split(',').map(Number);

// mulberry32: small, fast and the same on every Node version.
function randomSource(state) {
  return () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let t = state;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}
const random = randomSource(seed);
const between = (lo, hi) => Math.floor(lo + random() * (hi - lo + 1));
const pick = (list) => list[Math.floor(random() * list.length)];
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
// A fault's duration, cut short at the end of the run: the faults end with it.
const deadline = Date.now() + Number(secondsText) * 1000;
const hold = (ms) => sleep(Math.max(0, Math.min(ms, deadline - Date.now())));

const log = fs.openSync(logPath, 'a');
const started = Date.now();
function note(entry) {
  fs.writeSync(log, JSON.stringify({ t: Date.now(), elapsedMs: Date.now() - started, ...entry }) + '\n');
}

async function control(cmd) {
  const answer = await fetch(controlUrl, { method: 'POST', body: JSON.stringify(cmd), signal: AbortSignal.timeout(10000) });
  const body = await answer.json();
  if (!body.ok) throw new Error(`${JSON.stringify(cmd)}: ${body.error}`);
  return body;
}

// Each fault: a name, how likely it is (weight) and what it does. A fault
// with a duration is undone before the next one starts, so at most one is on.
const dxtradeFaults = [
  { name: 'push-close', weight: 3, async run() {
    const mode = pick(['frame', 'drop', 'reset']);
    await control({ cmd: 'close', mode });
    return { mode };
  } },
  { name: 'push-silent', weight: 2, async run() {
    // Mostly shorter than the 15 s read time-out, now and then longer.
    const ms = random() < 0.75 ? between(1000, 8000) : between(16000, 22000);
    await control({ cmd: 'silence', on: true });
    await hold(ms);
    await control({ cmd: 'silence', on: false });
    return { ms };
  } },
  { name: 'http-5xx', weight: 2, async run() {
    const path = pick(['/api/orders/single', '/api/orders/cancel', '/api/accounts/switch']);
    const status = pick([500, 503]);
    const ms = between(2000, 8000);
    await control({ cmd: 'faults', set: { htmlOn: path, htmlStatus: status } });
    await hold(ms);
    await control({ cmd: 'faults', set: { htmlOn: null, htmlStatus: 200 } });
    return { path, status, ms };
  } },
  { name: 'slow-answers', weight: 2, async run() {
    const delayMs = between(300, 4000);
    const ms = between(3000, 10000);
    await control({ cmd: 'faults', set: { delayMs } });
    await hold(ms);
    await control({ cmd: 'faults', set: { delayMs: 0 } });
    return { delayMs, ms };
  } },
  { name: 'drop-order-answer', weight: 2, async run() {
    // Armed for one order request and watched until it hits one or the
    // window ends.
    const ms = between(4000, 12000);
    const until = Math.min(Date.now() + ms, deadline);
    await control({ cmd: 'faults', set: { dropOrderAnswer: 1 } });
    let consumed = false;
    while (!consumed && Date.now() < until) {
      await sleep(200);
      consumed = (await control({ cmd: 'faults', set: {} })).faults.dropOrderAnswer === 0;
    }
    await control({ cmd: 'faults', set: { dropOrderAnswer: 0 } });
    return { ms, consumed };
  } },
];

const twsFaults = [
  { name: 'tws-drop', weight: 3, async run() {
    const mode = pick(['drop', 'close']);
    const { dropped } = await control({ cmd: 'drop', mode });
    return { mode, dropped: dropped.length };
  } },
  { name: 'tws-drop-after-frames', weight: 1, async run() {
    // The next connection is cut at its Nth frame: a reconnect that fails half way.
    const frames = between(2, 12);
    const ms = between(3000, 8000);
    await control({ cmd: 'faults', set: { dropAfterFrames: frames } });
    await control({ cmd: 'drop', mode: 'drop' });
    await hold(ms);
    await control({ cmd: 'faults', set: { dropAfterFrames: 0 } });
    return { frames, ms };
  } },
  { name: 'tws-silent', weight: 2, async run() {
    const ms = random() < 0.75 ? between(1000, 8000) : between(16000, 22000);
    await control({ cmd: 'silence', on: true });
    await hold(ms);
    await control({ cmd: 'silence', on: false });
    return { ms };
  } },
  { name: 'tws-link', weight: 3, async run() {
    const ms = between(1000, 8000);
    const back = pick(['restored', 'restored-data-lost']);
    await control({ cmd: 'link', state: 'lost' });
    await hold(ms);
    await control({ cmd: 'link', state: back });
    return { ms, back };
  } },
  { name: 'tws-reject-order', weight: 1, async run() {
    const ms = between(4000, 12000);
    await control({ cmd: 'faults', set: { rejectOrders: 201, rejectOrdersCount: 1 } });
    await hold(ms);
    const { faults } = await control({ cmd: 'faults', set: {} });
    await control({ cmd: 'faults', set: { rejectOrders: 0, rejectOrdersCount: 0 } });
    return { ms, consumed: faults.rejectOrders === 0 };
  } },
];

const faults = kind === 'dxtrade' ? dxtradeFaults : twsFaults;
const totalWeight = faults.reduce((sum, f) => sum + f.weight, 0);
function pickFault() {
  let r = random() * totalWeight;
  for (const f of faults) {
    r -= f.weight;
    if (r < 0) return f;
  }
  return faults[faults.length - 1];
}

async function allFaultsOff() {
  if (kind === 'dxtrade') {
    await control({ cmd: 'faults', set: { htmlOn: null, htmlStatus: 200, delayMs: 0, dropOrderAnswer: 0, pushSilent: false } });
    await control({ cmd: 'silence', on: false });
  } else {
    await control({ cmd: 'faults', set: { dropAfterFrames: 0, silent: false, rejectOrders: 0, rejectOrdersCount: 0 } });
    await control({ cmd: 'silence', on: false });
    await control({ cmd: 'link', state: 'restored' });
  }
}

let stopping = false;
process.on('SIGTERM', () => { stopping = true; });

// The market: one quote step every 400 ms while the soak runs (and the
// matching that comes with it); none afterwards, so the simulator's orders
// stand still while the checks compare them.
async function ticker(deadline) {
  while (!stopping && Date.now() < deadline) {
    try { await control({ cmd: 'tick' }); } catch (error) { note({ error: `tick: ${error.message}` }); }
    await sleep(400);
  }
}

async function chaos(deadline) {
  note({ start: true, kind, seed, seconds });
  while (!stopping && Date.now() < deadline) {
    await sleep(between(gapMin, gapMax));
    if (stopping || Date.now() >= deadline) break;
    const fault = pickFault();
    const at = Date.now() - started;
    try {
      const detail = await fault.run();
      note({ fault: fault.name, atMs: at, ...detail });
    } catch (error) {
      note({ fault: fault.name, atMs: at, error: error.message });
    }
  }
}

(async () => {
  await Promise.all([ticker(deadline), chaos(deadline)]);
  await allFaultsOff();
  note({ end: true, faultsOff: true });
  process.exit(0);
})().catch((error) => {
  note({ error: error.message });
  console.error(error);
  process.exit(1);
});
