// The soak's invariant checker (bench/soak_check.js) on small made-up runs:
// a clean run passes, and each kind of fault the soak exists to find turns
// exactly its own invariant to FAIL.
'use strict';

const { test } = require('node:test');
const assert = require('node:assert');
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const checker = path.join(__dirname, '..', '..', 'bench', 'soak_check.js');
const lines = (entries) => entries.map((e) => JSON.stringify(e)).join('\n') + '\n';

// A DXtrade run: two hotkey orders (one filled, one cancelled) and one
// press refused on the spot; the journal follows the simulator.
function dxtradeRun() {
  const order = (id, requestId, status, filled) => ({
    orderId: id, account: '10245671', clientOrderId: requestId, status, filledQuantity: filled, version: 2,
  });
  const post = (time, requestId) => ({
    kind: 'http', method: 'POST', path: '/api/orders/single', time, body: JSON.stringify({ requestId, quantity: 1 }),
  });
  return {
    'phase.json': { kind: 'dxtrade', seed: 1, seconds: 60, aliveAtEnd: 'yes', linkBack: 'yes', aliveAfterSettle: 'yes', terminal: 'sane' },
    'presses.jsonl': [
      { t: 1000, kind: 'order', key: '!', status: 'Buy AAPL ×1 @ 190.10 → order 5401 COMPLETED' },
      { t: 2000, kind: 'order', key: '@', status: 'Buy AAPL ×2 @ 189.80 → order 5402 WORKING' },
      { t: 3000, kind: 'cancel', key: 'x', status: 'Cancelling 5402 BUY AAPL ×2' },
      { t: 4000, kind: 'order', key: 'M-1', status: 'Sell refused: the link is lost — quotes and positions may be out of date' },
    ],
    'record.jsonl': [
      post(1001, 'gwt-uid-1-a'), post(2001, 'gwt-uid-2-a'),
      { kind: 'http', method: 'DELETE', path: '/api/orders/cancel?accountId=10245671&orderChainId=5402', time: 3001, body: '' },
    ],
    'sim_orders.jsonl': [{ ok: true, orders: [order(5401, 'gwt-uid-1-a', 'COMPLETED', 1), order(5402, 'gwt-uid-2-a', 'CANCELED', 0)] }],
    'journal.json': [
      { id: 1, order_id: '5401', version: 1, status: 'WORKING', filled_quantity: 0 },
      { id: 2, order_id: '5401', version: 2, status: 'COMPLETED', filled_quantity: 1 },
      { id: 3, order_id: '5402', version: 2, status: 'CANCELED', filled_quantity: 0 },
    ],
    'faults.jsonl': [{ fault: 'push-close', mode: 'reset' }],
    'rss.txt': '0 20000\n30000 21000\n60000 21500\n90000 21600\n',
  };
}

function check(files) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'soak-check-'));
  try {
    for (const [name, value] of Object.entries(files)) {
      let text = value;
      if (name.endsWith('.jsonl')) text = lines(value);
      else if (name.endsWith('.json')) text = JSON.stringify(value);
      fs.writeFileSync(path.join(dir, name), text);
    }
    const run = spawnSync(process.execPath, [checker, dir], { encoding: 'utf8' });
    const failed = run.stdout.split('\n').filter((l) => l.startsWith('FAIL ')).map((l) => l.slice(5).split(':')[0]);
    return { status: run.status, failed, output: run.stdout + run.stderr };
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

test('a clean run passes every invariant', () => {
  const result = check(dxtradeRun());
  assert.strictEqual(result.status, 0, result.output);
  assert.strictEqual(result.output.match(/^PASS /gm).length, 5, result.output);
});

const cases = [
  ['the same order request twice', 'no order twice for one press', (run) => {
    run['record.jsonl'].push({ ...run['record.jsonl'][1], time: 2500 });
  }],
  ['more order requests than order presses', 'no order twice for one press', (run) => {
    // Each with an id of its own: only the count gives them away.
    for (const [time, id] of [[4001, 'gwt-uid-3-a'], [4002, 'gwt-uid-4-a']])
      run['record.jsonl'].push({ kind: 'http', method: 'POST', path: '/api/orders/single', time, body: JSON.stringify({ requestId: id }) });
  }],
  ['the journal behind the simulator', 'every simulator order in the journal at its last state', (run) => {
    run['journal.json'].pop();
    run['journal.json'].push({ id: 3, order_id: '5402', version: 1, status: 'WORKING', filled_quantity: 0 });
  }],
  ['an order missing from the journal', 'every simulator order in the journal at its last state', (run) => {
    run['journal.json'] = run['journal.json'].filter((r) => r.order_id !== '5401');
  }],
  ['an order reported placed that the simulator does not hold', 'no refused action reported as done', (run) => {
    run['presses.jsonl'][3].status = 'Sell AAPL ×1 @ 190.40 → order 5499 WORKING';
  }],
  ['a cancel reported done that never reached the simulator', 'no refused action reported as done', (run) => {
    run['record.jsonl'].pop();
  }],
  ['an order carried out but reported as failed', 'no refused action reported as done', (run) => {
    run['presses.jsonl'][1].status = 'Buy error: HTTP error: HTTP 500 from http://127.0.0.1:1/api/orders/single: busy';
  }],
  ['memory that keeps growing', 'RSS bounded', (run) => {
    run['rss.txt'] = '0 20000\n60000 21000\n300000 40000\n';
  }],
  ['a terminal left in raw mode', 'program alive, link back, terminal sane after q', (run) => {
    run['phase.json'].terminal = 'raw mode left behind: -icanon -echo';
  }],
];

for (const [name, invariant, spoil] of cases) {
  test(`${name} fails "${invariant}" alone`, () => {
    const run = dxtradeRun();
    spoil(run);
    const result = check(run);
    assert.strictEqual(result.status, 1, result.output);
    assert.deepStrictEqual(result.failed, [invariant], result.output);
  });
}

test('an outcome-unknown answer accounts for an order no status named', () => {
  const run = dxtradeRun();
  run['presses.jsonl'][1].status = 'Buy error: HTTP error: outcome unknown — check the orders table (connection reset)';
  run['presses.jsonl'][2].status = 'No order selected — use ↑↓ to select';
  run['record.jsonl'].pop();
  run['sim_orders.jsonl'][0].orders[1].status = 'WORKING';
  run['journal.json'][2].status = 'WORKING';
  const result = check(run);
  assert.strictEqual(result.status, 0, result.output);
});

test('TWS: an order id placed twice fails, one placement per id passes', () => {
  const frame = (time, id) => ({ kind: 'frame', time, fields: ['3', String(id), '0', 'AAPL'] });
  const run = {
    'phase.json': { kind: 'tws', seed: 1, seconds: 60, aliveAtEnd: 'yes', linkBack: 'yes', aliveAfterSettle: 'yes', terminal: 'sane' },
    'presses.jsonl': [
      { t: 1000, kind: 'order', key: '!', status: 'Buy AAPL ×1 @ 151.02 → Order 1001 submitted' },
      { t: 2000, kind: 'order', key: '@', status: 'Buy AAPL ×2 @ 150.72 → Order 1002 submitted' },
    ],
    'record.jsonl': [frame(1001, 1001), frame(2001, 1002)],
    'sim_orders.jsonl': [{ ok: true, orders: [
      { orderId: 1001, account: 'DU1234567', status: 'Filled', filled: 1 },
      { orderId: 1002, account: 'DU1234567', status: 'Submitted', filled: 0 },
    ] }],
    'journal.json': [
      { id: 1, order_id: '1001', version: null, status: 'FILLED', filled_quantity: 1 },
      { id: 2, order_id: '1002', version: null, status: 'WORKING', filled_quantity: 0 },
    ],
    'faults.jsonl': [],
    'rss.txt': '0 20000\n90000 20500\n',
  };
  assert.strictEqual(check(run).status, 0, check(run).output);
  run['record.jsonl'][1] = frame(2001, 1001);
  const twice = check(run);
  assert.deepStrictEqual(twice.failed, ['no order twice for one press', 'no refused action reported as done'], twice.output);
});
