'use strict';
// Command line and process life of `kelvaro-sim`.
const test = require('node:test');
const assert = require('node:assert/strict');
const { loopbackAddress } = require('../../sim/lib/common/loopback');
const { runSim, startSim, openPush } = require('./helpers');

test('only loopback addresses are accepted as --host', () => {
  const cases = [
    ['127.0.0.1', '127.0.0.1'],
    ['127.1.2.3', '127.1.2.3'],
    ['localhost', '127.0.0.1'],
    ['::1', '::1'],
    ['0:0:0:0:0:0:0:1', '::1'],
    ['0.0.0.0', null],
    ['::', null],
    ['10.0.0.1', null],
    ['128.0.0.1', null],
    ['::ffff:127.0.0.1', null],
    ['127.0.0.1.example.com', null],
    ['example.com', null],
    ['', null],
  ];
  for (const [host, expected] of cases) assert.equal(loopbackAddress(host), expected, host);
});

test('refused command lines exit with status 2 and listen nowhere', async () => {
  const cases = [
    [['dxtrade', '--host', '0.0.0.0'], /refusing to listen on "0.0.0.0"/],
    [['dxtrade', '--host=192.168.1.10'], /refusing to listen/],
    [['dxtrade', '--port', '70000'], /--port/],
    [['dxtrade', '--tick-ms', '-5'], /--tick-ms/],
    [['dxtrade', '--redirect-status', '200'], /--redirect-status/],
    [['dxtrade', '--close-mode', 'slam'], /--close-mode/],
    [['dxtrade', '--control=yes'], /takes no value/],
    [['dxtrade', '--frobnicate'], /unknown option --frobnicate/],
    [['dxtrade', '--port'], /needs a value/],
    [['ibkr-typo'], /unknown mode "ibkr-typo"/],
    [[], /usage: kelvaro-sim <mode>/],
  ];
  await Promise.all(
    cases.map(async ([args, message]) => {
      const run = runSim(args);
      const { code } = await run.exited;
      assert.equal(code, 2, args.join(' '));
      assert.match(run.stderr, message);
      assert.equal(run.stdout, '');
    }),
  );
});

test('SIGTERM and SIGINT: going-away close to push clients, exit status 0, one line on stdout', async (t) => {
  for (const signal of ['SIGTERM', 'SIGINT']) {
    const sim = await startSim(t, ['--tick-ms', '20', '--ping-ms', '20']);
    const push = openPush(sim.port);
    await push.next();
    await sim.control({ cmd: 'subscribe', quotes: ['AAPL'] });
    await push.next();
    const exited = await sim.stop(signal);
    assert.deepEqual(exited, { code: 0, signal: null }, signal);
    assert.equal((await push.closed).code, 1001);
    assert.match(sim.stdout, /^listening 127\.0\.0\.1:[0-9]+\n$/);
    assert.equal(sim.stderr, '');
  }
});

test('a busy port is reported with status 1', async (t) => {
  const sim = await startSim(t, ['--tick-ms', '0']);
  const run = runSim(['dxtrade', '--port', String(sim.port)]);
  assert.equal((await run.exited).code, 1);
  assert.match(run.stderr, /cannot listen on 127\.0\.0\.1:[0-9]+: .*EADDRINUSE/);
  assert.equal(run.stdout, '');
});
