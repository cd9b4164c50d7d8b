'use strict';
// The HTTP side of `kelvaro-sim dxtrade`: the session refresh, the record of requests
// (in memory and in the --record file) and the control endpoint's own checks.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { DxState } = require('../../sim/lib/dxtrade/state');
const { startSim, openPush, rawExchange, parseHttpResponse } = require('./helpers');

// The session refresh as the client sends it.
function refreshRequest(port, cookie) {
  return [
    'GET /api/users/settings HTTP/1.1',
    `Host: 127.0.0.1:${port}`,
    'User-Agent: Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/133.0.0.0 Safari/537.36',
    'Accept: application/json',
    'X-Requested-With: XMLHttpRequest',
    'X-CSRF-Token: ',
    'X-Atmosphere-tracking-id: 0b8f7e9a-1c2d-4e5f-8a9b-0c1d2e3f4a5b',
    `Cookie: ${cookie}`,
    'Sec-Fetch-Dest: empty',
    'Sec-Fetch-Mode: cors',
    'Sec-Fetch-Site: same-origin',
    'Connection: close',
    '',
    '',
  ].join('\r\n');
}

test('session refresh: settings JSON with several Set-Cookie headers, request recorded as sent', async (t) => {
  const sim = await startSim(t, ['--tick-ms', '0', '--ping-ms', '0']);
  const cookieValues = [];
  for (const cookie of ['JSESSIONID=old; x=1', '']) {
    const res = parseHttpResponse(await rawExchange(sim.port, refreshRequest(sim.port, cookie)));
    assert.equal(res.status, 200);
    assert.equal(typeof JSON.parse(res.body).settings, 'object');
    const setCookies = res.headers.filter(([n]) => n === 'set-cookie').map(([, v]) => v);
    assert.ok(setCookies.length >= 2, 'two or more Set-Cookie headers');
    for (const v of setCookies) assert.match(v, /^[A-Za-z_][A-Za-z0-9_-]*=[^;]+(;|$)/);
    cookieValues.push(setCookies.find((v) => v.startsWith('JSESSIONID=')));
  }
  assert.ok(cookieValues[0], 'the session cookie is among them');
  assert.equal(cookieValues[1], cookieValues[0], 'the same session on every refresh');

  const [entry] = await sim.record((e) => e.kind === 'http');
  assert.equal(entry.method, 'GET');
  assert.equal(entry.path, '/api/users/settings');
  assert.deepEqual(entry.headers.map(([n]) => n), [
    'Host', 'User-Agent', 'Accept', 'X-Requested-With', 'X-CSRF-Token', 'X-Atmosphere-tracking-id',
    'Cookie', 'Sec-Fetch-Dest', 'Sec-Fetch-Mode', 'Sec-Fetch-Site', 'Connection',
  ]);
  assert.deepEqual(entry.headers[4], ['X-CSRF-Token', '']);
  assert.deepEqual(entry.headers[6], ['Cookie', 'JSESSIONID=old; x=1']);
});

test('session check: every request passes until a login exists, then only its cookie', () => {
  const state = new DxState();
  assert.equal(state.authorize(undefined).ok, true);
  const { id } = state.createSession('sim-trader');
  const cases = [
    [undefined, false],
    ['', false],
    ['JSESSIONID=wrong', false],
    [`other=1; JSESSIONID=${id}`, true],
    [`JSESSIONID=${id}`, true],
    [`XJSESSIONID=${id}`, false],
  ];
  for (const [cookie, ok] of cases) assert.equal(state.authorize(cookie).ok, ok, String(cookie));
  assert.equal(state.authorize(`JSESSIONID=${id}`).sessionId, id);
});

test('record file: one JSON line per request and push frame, control calls left out', async (t) => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'kelvaro-sim-'));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  const file = path.join(dir, 'record.jsonl');
  const sim = await startSim(t, ['--tick-ms', '0', '--ping-ms', '0', '--record', file]);
  const startedMs = Date.now();

  // Not an order: refused, and recorded all the same.
  const res = await fetch(`${sim.base}/api/orders/single?x=1`, { method: 'POST', body: '{"a":"ü"}', headers: { 'Content-Type': 'application/json' } });
  assert.equal(res.status, 400);
  const push = openPush(sim.port);
  await push.next();
  push.ws.send('X');
  push.ws.send(Buffer.from([0, 255]), { binary: true });
  await sim.waitForRecord((e) => e.opcode === 'binary');
  push.close();
  await sim.waitForRecord((e) => e.kind === 'ws-close');

  const endedMs = Date.now();

  const lines = fs.readFileSync(file, 'utf8').trimEnd().split('\n').map((l) => JSON.parse(l));
  assert.deepEqual(lines, await sim.record());
  // The receive time in epoch microseconds: on the wall clock of this test (the
  // millisecond field agrees with it), and never stepping back from one entry to the next.
  for (const e of lines) {
    assert.ok(Number.isSafeInteger(e.timeUs), `timeUs of entry ${e.seq} is a whole number`);
    assert.ok(e.timeUs >= (startedMs - 50) * 1000 && e.timeUs <= (endedMs + 50) * 1000, `timeUs of entry ${e.seq} is now`);
    assert.equal(Math.floor(e.timeUs / 1000), e.time, `timeUs of entry ${e.seq} agrees with time`);
  }
  for (let i = 1; i < lines.length; i++) assert.ok(lines[i].timeUs >= lines[i - 1].timeUs, 'timeUs never steps back');
  assert.deepEqual(lines.map((e) => e.seq), lines.map((_, i) => i + 1));
  assert.deepEqual(lines.map((e) => [e.kind, e.opcode ?? e.method]), [
    ['http', 'POST'],
    ['http', 'GET'],
    ['ws-open', undefined],
    ['ws', 'text'],
    ['ws', 'binary'],
    ['ws-close', undefined],
  ]);
  assert.equal(lines[0].path, '/api/orders/single?x=1');
  assert.equal(lines[0].body, '{"a":"ü"}');
  assert.equal(lines[0].upgrade, false);
  assert.equal(lines[1].upgrade, true);
  assert.equal(lines[4].base64, 'AP8=');
  assert.equal(lines[5].code, 1006);
  await sim.stop();
});

test('control endpoint: refused bad commands, absent without --control', async (t) => {
  const sim = await startSim(t, ['--tick-ms', '0', '--ping-ms', '0']);
  const post = async (body) => {
    const res = await fetch(`${sim.base}/__sim/control`, { method: 'POST', body });
    return { status: res.status, body: await res.json() };
  };
  const cases = [
    ['not json', /not JSON/],
    ['[]', /"cmd"/],
    ['{"cmd":"nope"}', /unknown command/],
    ['{"cmd":"toString"}', /unknown command/],
    ['{"cmd":"subscribe","quotes":"AAPL"}', /list of non-empty symbol strings/],
    ['{"cmd":"subscribe","depth":[""]}', /list of non-empty symbol strings/],
    ['{"cmd":"faults","set":{"bogus":1}}', /unknown fault/],
    ['{"cmd":"faults","set":{"closeMode":"slam"}}', /closeMode/],
    ['{"cmd":"faults","set":{"redirectStatus":200}}', /redirectStatus/],
    ['{"cmd":"faults","set":{"splitPieces":1}}', /splitPieces/],
    ['{"cmd":"push","raw":"x","connection":9}', /no open push connection/],
    ['{"cmd":"push"}', /"raw"/],
    ['{"cmd":"split","raw":"x","pieces":0}', /pieces/],
    ['{"cmd":"close","mode":"slam"}', /mode/],
  ];
  for (const [body, error] of cases) {
    const res = await post(body);
    assert.equal(res.status, 400, body);
    assert.equal(res.body.ok, false);
    assert.match(res.body.error, error, body);
  }
  // A refused fault setting changes nothing.
  assert.equal((await sim.control({ cmd: 'faults' })).faults.closeMode, 'frame');
  // Bodies are capped.
  const big = await fetch(`${sim.base}/__sim/control`, { method: 'POST', body: 'x'.repeat(2 * 1024 * 1024) });
  assert.equal(big.status, 413);

  const plain = await startSim(t, ['--tick-ms', '0'], { control: false });
  const res = await fetch(`${plain.base}/__sim/control`, { method: 'POST', body: '{"cmd":"record"}' });
  assert.equal(res.status, 404);
});
