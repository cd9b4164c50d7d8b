'use strict';
// `kelvaro-sim tws`: command line, opening handshake, version negotiation, startApi and
// the framing rules (split and merged frames, broken streams).
const test = require('node:test');
const assert = require('node:assert/strict');
const { runTws, startTws, RawClient, opening, frame, connectReady, delay } = require('./tws_helpers');

test('refused command lines exit with status 2 and print nothing on stdout', async () => {
  const cases = [
    [['--host', '0.0.0.0'], /refusing to listen on "0.0.0.0"/],
    [['--host', '192.168.1.10'], /refusing to listen/],
    [['--server-version', '175'], /--server-version must be a whole number from 176 to 193/],
    [['--server-version', '194'], /--server-version/],
    [['--drop-after-frames', 'x'], /--drop-after-frames needs a whole number/],
    [['--refuse-connections=1'], /takes no value/],
    [['--bogus'], /unknown option --bogus/],
  ];
  await Promise.all(cases.map(async ([args, message]) => {
    const run = runTws(args);
    const { code } = await run.exited;
    assert.equal(code, 2, args.join(' '));
    assert.match(run.stderr, message);
    assert.equal(run.stdout, '');
  }));
});

test('prints the listening line (and the control line with --control) and exits 0 on SIGTERM', async (t) => {
  const plain = await startTws(t, [], { control: false });
  assert.equal(plain.controlPort, null);
  const withControl = await startTws(t);
  assert.notEqual(withControl.controlPort, withControl.port);
  for (const sim of [plain, withControl]) {
    process.kill(sim.proc.pid, 'SIGTERM');
    assert.deepEqual(await sim.exited, { code: 0, signal: null });
  }
});

test('handshake at 193: version and connection time, then accounts, next id and farm notices', async (t) => {
  const sim = await startTws(t);
  const c = new RawClient(sim.port);
  t.after(() => c.close());
  c.write(opening('v100..193'));
  const answer = await c.next();
  assert.equal(answer.length, 2);
  assert.equal(answer[0], '193');
  assert.match(answer[1], /^[0-9]{8} [0-9]{2}:[0-9]{2}:[0-9]{2} \S+$/);
  // Nothing comes before startApi.
  assert.deepEqual(await c.quiet(100), []);
  c.send(['71', '2', '2001', '']);
  const start = await c.until((f) => f[0] === '4' && f[3] === '2158');
  assert.deepEqual(start, [
    ['15', '1', 'DU1234567,U7654321'],
    ['9', '1', '1001'],
    ['4', '2', '-1', '2104', 'Market data farm connection is OK:usfarm', ''],
    ['4', '2', '-1', '2106', 'HMDS data farm connection is OK:ushmds', ''],
    ['4', '2', '-1', '2158', 'Sec-def data farm connection is OK:secdefnj', ''],
  ]);
  const [, , startApi] = await sim.control({ cmd: 'record' }).then((r) => r.entries);
  assert.deepEqual(startApi.fields, ['71', '2', '2001', '']);
});

test('the negotiated version is the highest both sides speak', async (t) => {
  const cases = [
    // [simulator's --server-version, client range, answer or null for a closed connection]
    [193, 'v100..193', 193],
    [193, 'v100..187', 187],
    [193, 'v100..200', 193],
    [193, 'v100..193 +PACEAPI', 193],
    [180, 'v100..193', 180],
    [176, 'v176..176', 176],
    [193, 'v100..175', null],
    [180, 'v181..193', null],
    [193, 'garbage', null],
  ];
  const sims = new Map();
  for (const [version, range, expected] of cases) {
    if (!sims.has(version)) sims.set(version, await startTws(t, ['--server-version', String(version)], { control: false }));
    const c = new RawClient(sims.get(version).port);
    c.write(opening(range));
    if (expected === null) {
      await c.closed;
      assert.deepEqual(c.received, [], range);
    } else {
      assert.equal((await c.next())[0], String(expected), `${version} ${range}`);
      c.close();
    }
  }
});

test('--unsupported-version answers 175 and then serves no request', async (t) => {
  const sim = await startTws(t, ['--unsupported-version']);
  const c = new RawClient(sim.port);
  t.after(() => c.close());
  c.write(opening());
  assert.equal((await c.next())[0], '175');
  c.send(['71', '2', '2001', '']);
  c.send(['17', '1']);
  assert.deepEqual(await c.quiet(200), []);
  assert.equal((await sim.frames()).length, 2, 'the requests are still recorded');
});

test('frames split into single bytes and frames merged into one write are both read', async (t) => {
  const sim = await startTws(t);
  const c = new RawClient(sim.port);
  t.after(() => c.close());
  const bytes = Buffer.concat([opening(), frame(['71', '2', '2001', ''])]);
  for (const b of bytes) {
    c.write(Buffer.from([b]));
    await delay(1);
  }
  await c.byId(9);
  c.write(Buffer.concat([frame(['17', '1']), frame(['8', '1', '1']), frame(['49', '1'])]));
  assert.deepEqual(await c.byId(15), ['15', '1', 'DU1234567,U7654321']);
  assert.deepEqual(await c.byId(9), ['9', '1', '1001']);
  const time = await c.byId(49);
  assert.ok(Math.abs(Number(time[2]) - Date.now() / 1000) < 60);
});

test('broken streams are cut without an answer', async (t) => {
  const sim = await startTws(t);
  const oversize = Buffer.alloc(4);
  oversize.writeUInt32BE(0x1000000);
  const cases = [
    ['wrong opening bytes', Buffer.from('GET / HTTP/1.1\r\n\r\n')],
    ['frame over 16 MiB', Buffer.concat([opening(), oversize])],
  ];
  for (const [name, bytes] of cases) {
    const c = new RawClient(sim.port);
    c.write(bytes);
    await c.closed;
    assert.ok(c.received.length <= 1, name); // at most the version answer
  }
});

test('requests before startApi are not served; after it they are', async (t) => {
  const sim = await startTws(t);
  const c = new RawClient(sim.port);
  t.after(() => c.close());
  c.write(opening());
  await c.next();
  c.send(['17', '1']);
  assert.deepEqual(await c.quiet(150), []);
  c.send(['71', '2', '7', '']);
  await c.byId(9);
  c.send(['17', '1']);
  assert.deepEqual(await c.byId(15), ['15', '1', 'DU1234567,U7654321']);
});

test('a request with a field layout of another version is answered with error 320', async (t) => {
  const sim = await startTws(t);
  const c = await connectReady(sim.port);
  t.after(() => c.close());
  c.send(['17', '1', 'extra']);
  const err = await c.byId(4, -1);
  assert.equal(err[3], '320');
  assert.deepEqual(await c.quiet(100), [], 'the request is not carried out');
  assert.match(err[4], /reqManagedAccts: 1 field\(s\) left over/);
});
