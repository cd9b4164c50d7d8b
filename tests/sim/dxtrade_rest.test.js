'use strict';
// The REST side of `kelvaro-sim dxtrade`: login and sessions, the CSRF check, the
// account switch, the user settings and the faults that act on any endpoint.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { delay, runSim, startSim, openPush, envelopes, WebClient, nextMessages } = require('./helpers');

const USER = 'trader-7';
const PASSWORD = 'correct horse "battery"';
const CREDENTIALS = { KELVARO_SIM_USER: USER, KELVARO_SIM_PASSWORD: PASSWORD };
const QUIET = ['--tick-ms', '0', '--ping-ms', '0'];

function tempDir(t) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'kelvaro-sim-'));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  return dir;
}

// Resolves with the HTTP status of a refused upgrade, or 101 when it was accepted.
function upgradeStatus(push) {
  return new Promise((resolve) => {
    push.ws.once('open', () => {
      push.close();
      resolve(101);
    });
    push.ws.once('unexpected-response', (req, res) => {
      resolve(res.statusCode);
      req.destroy();
    });
    push.ws.once('error', () => {});
  });
}

test('login: CSRF token from the login page, a new session cookie, and both demanded afterwards', async (t) => {
  const sim = await startSim(t, QUIET, { env: CREDENTIALS });
  const web = new WebClient(sim);

  // With credentials configured nothing but the way in works without a session.
  assert.equal((await web.request('GET', '/api/users/settings')).status, 401);
  assert.equal(await upgradeStatus(web.push()), 401);

  const page = await web.request('GET', '/', { csrf: false });
  assert.equal(page.status, 200);
  assert.match(page.type, /^text\/html/);
  const token = /<meta name="csrf" content="([0-9a-f]{32})">/.exec(page.text)?.[1];
  assert.ok(token, 'the page carries the token in the meta tag');
  const preSession = web.cookies.get('JSESSIONID');
  assert.ok(preSession, 'the page sets a session cookie');
  // The login page's cookie is no session yet.
  assert.equal((await web.request('GET', '/api/users/settings')).status, 401);

  web.csrf = token;
  const login = await web.request('POST', '/api/auth/login', { body: `{"password":${JSON.stringify(PASSWORD)},"username":"${USER}"}`, csrf: false });
  assert.equal(login.status, 200);
  assert.equal(login.json.loginInfoTO.successful, true);
  const session = web.cookies.get('JSESSIONID');
  assert.notEqual(session, preSession, 'the session gets a new id at the login');

  const settings = await web.request('GET', '/api/users/settings');
  assert.equal(settings.status, 200);
  assert.equal(typeof settings.json.settings, 'object');
  assert.equal(await upgradeStatus(web.push()), 101);

  // Changing requests need the page's token; reading ones only the session.
  const put = (headers) => web.request('PUT', '/api/users/settings', { body: { settings: { CHART_THEME: 'light' } }, csrf: false, headers });
  const cases = [
    [{}, 403],
    [{ 'X-CSRF-Token': '' }, 403],
    [{ 'X-CSRF-Token': token.toUpperCase() }, 403],
    [{ 'X-CSRF-Token': token, Cookie: `JSESSIONID=${preSession}` }, 401],
    [{ 'X-CSRF-Token': token }, 200],
  ];
  for (const [headers, status] of cases) assert.equal((await put(headers)).status, status, JSON.stringify(headers));

  // A second login gets a session of its own; the first stays valid.
  const other = new WebClient(sim);
  assert.equal((await other.login(USER, PASSWORD)).json.loginInfoTO.successful, true);
  assert.notEqual(other.csrf, token);
  assert.equal((await web.request('GET', '/api/users/settings')).status, 200);

  // The record keeps the login body's shape but never the password.
  const [entry] = await sim.record((e) => e.path === '/api/auth/login');
  assert.equal(entry.body, `{"password":"<redacted>","username":"${USER}"}`);
  const recorded = JSON.stringify(await sim.record());
  assert.ok(!recorded.includes('battery'), 'the password is nowhere in the record');
});

test('login refusals: wrong credentials, the fault, bad bodies, no credentials configured', async (t) => {
  const sim = await startSim(t, QUIET, { env: CREDENTIALS });
  const cases = [
    { name: 'wrong password', user: USER, password: 'nope', status: 200, successful: false },
    { name: 'wrong user', user: 'someone', password: PASSWORD, status: 200, successful: false },
    { name: 'password with a line end', user: USER, password: `${PASSWORD}\n`, status: 200, successful: false },
    { name: 'not JSON', body: 'username=x&password=y', status: 400 },
    { name: 'password missing', body: '{"username":"x"}', status: 400 },
    { name: 'password not a string', body: `{"password":1,"username":"${USER}"}`, status: 400 },
  ];
  for (const c of cases) {
    const web = new WebClient(sim);
    const answer = c.body
      ? await web.request('POST', '/api/auth/login', { body: c.body, csrf: false })
      : await web.login(c.user, c.password);
    assert.equal(answer.status, c.status, c.name);
    if (c.successful === false) assert.equal(answer.json.loginInfoTO.successful, false, c.name);
    assert.equal((await web.request('GET', '/api/users/settings')).status, 401, `${c.name}: no session`);
  }

  await sim.control({ cmd: 'faults', set: { loginRefused: true } });
  const refused = new WebClient(sim);
  assert.equal((await refused.login(USER, PASSWORD)).json.loginInfoTO.successful, false);
  await sim.control({ cmd: 'faults', set: { loginRefused: false } });
  assert.equal((await refused.login(USER, PASSWORD)).json.loginInfoTO.successful, true);

  // Without credentials there is no password that works; the push side stays open.
  const open = await startSim(t, QUIET);
  const web = new WebClient(open);
  const answer = await web.login('sim-trader', '');
  assert.equal(answer.json.loginInfoTO.successful, false);
  assert.match(answer.json.loginInfoTO.message, /not enabled/);
  assert.equal(await upgradeStatus(openPush(open.port)), 101);
});

test('credentials from the command line: password file, and refused combinations', async (t) => {
  const dir = tempDir(t);
  const file = path.join(dir, 'password');
  fs.writeFileSync(file, `${PASSWORD}\n`, { mode: 0o600 });
  const sim = await startSim(t, [...QUIET, '--user', USER, '--password-file', file], { env: { KELVARO_SIM_USER: 'env-user' } });
  assert.equal((await new WebClient(sim).login(USER, PASSWORD)).json.loginInfoTO.successful, true, 'one line end is not part of it');
  assert.equal((await new WebClient(sim).login('env-user', PASSWORD)).json.loginInfoTO.successful, false, '--user wins');

  const empty = path.join(dir, 'empty');
  fs.writeFileSync(empty, '\n');
  const cases = [
    [['--user', USER], {}, /no password/],
    [['--password-file', file], {}, /no user/],
    [[], { KELVARO_SIM_PASSWORD: PASSWORD }, /no user/],
    [['--user', USER, '--password-file', empty], {}, /is empty/],
    [['--user', USER, '--password-file', path.join(dir, 'missing')], {}, /cannot read the password file .*ENOENT/],
    [['--html-on', 'api/orders'], {}, /--html-on/],
    [['--locate-error-form', 'loud'], {}, /--locate-error-form/],
    [['--max-order-quantity', '0'], {}, /--max-order-quantity/],
  ];
  await Promise.all(
    cases.map(async ([args, env, message]) => {
      const run = runSim(['dxtrade', ...args], env);
      assert.equal((await run.exited).code, 2, args.join(' '));
      assert.match(run.stderr, message);
      assert.ok(!run.stderr.includes('battery'), 'the password is never printed');
      assert.equal(run.stdout, '');
    }),
  );
});

test('account switch: ACCOUNT_SWITCHED then the new account\'s lists; refused switches change nothing', async (t) => {
  const sim = await startSim(t, QUIET, { env: CREDENTIALS });
  const web = new WebClient(sim);
  await web.login(USER, PASSWORD);
  const push = web.push();
  await push.next();

  const switched = await web.request('POST', '/api/accounts/switch?accountId=10245672');
  assert.equal(switched.status, 200);
  assert.ok(switched.setCookies.length > 0, 'the answer renews cookies');
  const { list, byType } = await nextMessages(push);
  assert.deepEqual(list.map((m) => m.type), ['ACCOUNT_SWITCHED', 'ACCOUNT_METRICS', 'POSITIONS', 'ORDERS']);
  assert.equal(byType.ACCOUNT_SWITCHED.body.accountId, '10245672', 'the body names the account as text');
  for (const m of list) assert.equal(m.accountId, 10245672);
  assert.deepEqual(byType.POSITIONS.body.map((p) => [p.accountId, p.symbol]), [['10245672', 'MSFT']]);
  assert.deepEqual(byType.ORDERS.body, []);
  // A push connection opened now starts with the new account.
  const fresh = web.push();
  const first = envelopes((await fresh.next()).replace(/^36\|[^|]+\|/, ''));
  assert.equal(first[0].body.currentAccount.id, 10245672);

  // Switching back to the same account again is allowed and pushes again.
  assert.equal((await web.request('POST', '/api/accounts/switch?accountId=10245672')).status, 200);
  assert.equal((await nextMessages(push)).types[0], 'ACCOUNT_SWITCHED');

  const refusals = [
    ['/api/accounts/switch?accountId=99', 400, null],
    ['/api/accounts/switch', 400, null],
    ['/api/accounts/switch?accountId=10245671', 403, { switchForbidden: true }],
  ];
  for (const [target, status, faults] of refusals) {
    if (faults) await sim.control({ cmd: 'faults', set: faults });
    const answer = await web.request('POST', target);
    assert.equal(answer.status, status, target);
    assert.equal(typeof answer.json.message, 'string');
  }
  await delay(100);
  assert.equal(push.pending(), 0, 'nothing pushed for refused switches');
  assert.equal((await sim.control({ cmd: 'account' })).account, '10245672');
});

test('user settings PUT: merged, pushed back whole; malformed bodies refused', async (t) => {
  const sim = await startSim(t, QUIET);
  const web = new WebClient(sim);
  const push = web.push();
  await push.next();
  const key = 'DEFAULT_ORDER_ROUTE_10245672 STOCK';
  const answer = await web.request('PUT', '/api/users/settings', { body: `{"settings":{"${key}":"ARCA"}}` });
  assert.equal(answer.status, 200);
  const { byType } = await nextMessages(push);
  assert.equal(byType.USER_SETTINGS.body.settings[key], 'ARCA');
  assert.equal(byType.USER_SETTINGS.body.settings.CHART_THEME, 'dark', 'other settings kept');
  assert.deepEqual(answer.json.settings, byType.USER_SETTINGS.body.settings);

  for (const body of ['{', '[]', '{"settings":["x"]}', `{"settings":{"${key}":7}}`, '{}']) {
    assert.equal((await web.request('PUT', '/api/users/settings', { body })).status, 400, body);
  }
  await delay(50);
  assert.equal(push.pending(), 0);
});

test('faults on a chosen endpoint: an HTML page instead of JSON, slow answers', async (t) => {
  const sim = await startSim(t, QUIET);
  const web = new WebClient(sim);

  await sim.control({ cmd: 'faults', set: { htmlOn: '/api/positions/close', htmlStatus: 403 } });
  const close = await web.request('POST', '/api/positions/close', {
    body: { positionKey: { accountId: '10245671', positionCode: '1732000002', symbol: 'TSLA' }, requestId: 'gwt-uid-1000-x' },
  });
  assert.equal(close.status, 403);
  assert.match(close.type, /^text\/html/);
  assert.equal(close.json, undefined, 'not JSON');
  const { positions } = await sim.control({ cmd: 'account' });
  assert.ok(positions.some((p) => p.uid === '1732000002'), 'the request was not carried out');
  assert.equal((await web.request('GET', '/api/instruments/info?symbol=AAPL')).json.symbol, 'AAPL', 'other endpoints answer JSON');

  await sim.control({ cmd: 'faults', set: { htmlOn: null, delayMs: 900, delayPath: '/api/instruments/info' } });
  const timed = async (target) => {
    const started = Date.now();
    const answer = await web.request('GET', target);
    return { ms: Date.now() - started, answer };
  };
  const slow = await timed('/api/instruments/info?symbol=AAPL');
  assert.ok(slow.ms >= 890, `held back (${slow.ms} ms)`);
  assert.equal(slow.answer.json.symbol, 'AAPL');
  const fast = await timed('/api/suggest/multiasset?text=AAPL');
  assert.ok(fast.ms < 600, `other paths are not (${fast.ms} ms)`);

  await sim.control({ cmd: 'faults', set: { delayPath: null, delayMs: 300 } });
  assert.ok((await timed('/api/suggest/multiasset?text=AAPL')).ms >= 290, 'without a path every answer waits');
});
