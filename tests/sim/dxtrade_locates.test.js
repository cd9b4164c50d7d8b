'use strict';
// Short locates on `kelvaro-sim dxtrade`: issue, offer, accept or decline, expiry, and
// the refusals in each of their forms.
const test = require('node:test');
const assert = require('node:assert/strict');
const { startSim, WebClient, nextMessages, splitByLengths } = require('./helpers');

const PAPER = '10245671';
const QUIET = ['--tick-ms', '0', '--ping-ms', '0'];
const WIRE_KEYS = [
  'orderId', 'accountId', 'accountCode', 'createdTime', 'state', 'symbol', 'requestedQuantity', 'offerQuantity',
  'filledQuantity', 'offerPrice', 'fillPrice', 'totalPrice', 'provider', 'expiresIn', 'rejectReason',
];

async function locating(t, args = []) {
  const sim = await startSim(t, [...QUIET, '--locate-quote-ms', '40', ...args]);
  const web = new WebClient(sim);
  const push = web.push();
  await push.next();
  // The next pushed state of a locate.
  const nextState = async () => {
    const { types, byType } = await nextMessages(push);
    assert.deepEqual(types, ['SHORT_LOCATE_ORDER']);
    assert.equal(byType.SHORT_LOCATE_ORDER.accountId, Number(PAPER));
    return byType.SHORT_LOCATE_ORDER.body[0];
  };
  const post = (action, query) => web.request('POST', `/api/shortlocate/${action}?accountId=${PAPER}&${query}`);
  return { sim, web, push, nextState, post };
}

test('issue, offer, accept, fill: every step pushed with the whole record', async (t) => {
  const s = await locating(t);
  const issued = await s.post('issue', 'symbol=TSLA&quantity=500');
  assert.equal(issued.status, 200);
  assert.ok(!['FAILED', 'ERROR'].includes(issued.json.status));
  assert.equal(issued.setCookies.length, 2, 'the session cookies are renewed');
  const id = issued.json.orderId;

  const inquired = await s.nextState();
  assert.deepEqual(Object.keys(inquired), WIRE_KEYS);
  assert.deepEqual([inquired.orderId, inquired.state, inquired.symbol, inquired.requestedQuantity, inquired.offerQuantity, inquired.accountId],
    [id, 'PRICE_INQUIRED', 'TSLA', 500, 0, PAPER]);

  const offer = await s.nextState();
  assert.equal(offer.state, 'LOCATE_OFFER_RECEIVED');
  assert.equal(offer.offerQuantity, 500);
  assert.ok(offer.offerPrice >= 0.01 && offer.offerPrice <= 0.05);
  assert.equal(offer.totalPrice, Math.round(500 * offer.offerPrice * 100) / 100);
  assert.ok(offer.expiresIn > Date.now() + 30000, 'an instant in the future');
  assert.ok(offer.provider !== '');

  assert.equal((await s.post('accept', `shortLocateOrderId=${id}`)).json.status, 'LOCATE_OFFER_ACCEPTED');
  assert.equal((await s.nextState()).state, 'LOCATE_OFFER_ACCEPTED');
  const filled = await s.nextState();
  assert.deepEqual([filled.state, filled.filledQuantity, filled.fillPrice], ['LOCATE_FILLED', 500, offer.offerPrice]);

  // Taken offers cannot be taken or declined again.
  assert.equal((await s.post('accept', `shortLocateOrderId=${id}`)).json.status, 'FAILED');
  assert.equal((await s.post('decline', `locateId=${id}`)).json.status, 'FAILED');

  // A push connection opened later starts with the account's locates.
  const later = s.web.push();
  const first = splitByLengths(await later.next()).slice(1).map((x) => JSON.parse(x));
  assert.equal(first.at(-1).type, 'SHORT_LOCATE_ORDER');
  assert.deepEqual(first.at(-1).body.map((l) => [l.orderId, l.state]), [[id, 'LOCATE_FILLED']]);
});

test('decline and expiry end an offer', async (t) => {
  const s = await locating(t, ['--locate-expiry-ms', '150']);
  const declined = (await s.post('issue', 'symbol=AAPL&quantity=100')).json.orderId;
  await s.nextState();
  await s.nextState();
  assert.equal((await s.post('decline', `locateId=${declined}`)).status, 200);
  const { types, byType } = await nextMessages(s.push);
  assert.deepEqual(types, ['SHORT_LOCATE_UPDATE']);
  assert.deepEqual([byType.SHORT_LOCATE_UPDATE.body.id, byType.SHORT_LOCATE_UPDATE.body.status], [String(declined), 'DECLINED']);
  assert.equal((await s.post('accept', `shortLocateOrderId=${declined}`)).json.status, 'FAILED');

  const lapsing = (await s.post('issue', 'symbol=AAPL&quantity=100')).json.orderId;
  await s.nextState();
  assert.equal((await s.nextState()).state, 'LOCATE_OFFER_RECEIVED');
  const expired = await s.nextState();
  assert.deepEqual([expired.orderId, expired.state], [lapsing, 'EXPIRED']);
  const late = await s.post('accept', `shortLocateOrderId=${lapsing}`);
  assert.equal(late.json.status, 'FAILED');
  assert.match(late.json.message, /EXPIRED/);
});

test('refusals: 2xx with FAILED or ERROR, or a 4xx JSON body, as switched; always with cookies', async (t) => {
  const s = await locating(t);
  const requests = [
    ['issue', 'symbol=TSLA&quantity=0', 400, /quantity/],
    ['issue', 'symbol=TSLA&quantity=12abc', 400, /quantity/],
    ['issue', 'symbol=ZZZZ&quantity=10', 400, /unknown symbol/],
    ['accept', 'shortLocateOrderId=424242', 404, /no short locate 424242/],
    ['decline', 'locateId=abc', 400, /locateId/],
  ];
  const forms = [
    ['failed', (code, m) => [200, { status: 'FAILED', message: m }]],
    ['error', (code, m) => [200, { status: 'ERROR', message: m }]],
    ['http', (code, m) => [code, { error: code === 404 ? 'Not Found' : 'Bad Request', message: m }]],
    ['http-error', (code, m) => [code, { error: m, message: '' }]],
  ];
  for (const [form, expected] of forms) {
    await s.sim.control({ cmd: 'faults', set: { locateErrorForm: form } });
    for (const [action, query, code, text] of requests) {
      const answer = await s.post(action, query);
      const message = answer.json.message || answer.json.error;
      assert.match(message, text, `${form} ${action} ${query}`);
      assert.deepEqual([answer.status, answer.json], expected(code, message), `${form} ${action} ${query}`);
      assert.equal(answer.setCookies.length, 2, 'cookies renewed on refusals too');
    }
  }

  // A configured refusal hits every issue; a request without account is refused.
  await s.sim.control({ cmd: 'faults', set: { locateErrorForm: 'http', locateReject: 'No shares available to borrow' } });
  const refused = await s.post('issue', 'symbol=TSLA&quantity=100');
  assert.deepEqual([refused.status, refused.json.message], [422, 'No shares available to borrow']);
  const noAccount = await s.web.request('POST', '/api/shortlocate/issue?accountId=&symbol=TSLA&quantity=100');
  assert.deepEqual([noAccount.status, noAccount.json.message], [400, 'accountId is required']);
  assert.deepEqual((await s.sim.control({ cmd: 'account' })).shortLocates, [], 'nothing was opened');
});
