'use strict';
// `kelvaro-sim tws [options]`: starts the simulated TWS / IB Gateway on loopback, prints
// "listening <host>:<port>" once it accepts connections (and, with --control, a second
// line "control <host>:<port>" for the control endpoint), and serves until SIGTERM or
// SIGINT.
const { parseArgs, UsageError } = require('../common/args');
const { loopbackAddress, hostPort } = require('../common/loopback');
const { faultOptions } = require('./faults');
const { TwsSimulator } = require('./server');

const OPTIONS = {
  port: { key: 'port', type: 'int', max: 65535 },
  host: { key: 'host', type: 'string' },
  record: { key: 'record', type: 'string' },
  control: { key: 'control', type: 'bool' },
  'server-version': { key: 'serverVersion', type: 'int', min: 176, max: 193 },
  'fill-ms': { key: 'fillMs', type: 'int', max: 3600000 },
  'manual-fills': { key: 'manualFills', type: 'bool' },
  'pnl-ms': { key: 'pnlMs', type: 'int', max: 3600000 },
  seed: { key: 'seed', type: 'int', max: 4294967295 },
  'md-ms': { key: 'mdMs', type: 'int', max: 3600000 },
  'depth-limit': { key: 'depthLimit', type: 'int', max: 60 },
  'tbt-limit': { key: 'tbtLimit', type: 'int', max: 60 },
  help: { key: 'help', type: 'bool' },
  ...faultOptions(),
};

const USAGE = `usage: kelvaro-sim tws [options]
  --port N              API port to listen on (default 0: any free port)
  --host ADDR           loopback address to listen on (default 127.0.0.1)
  --record FILE         append every received handshake and frame to FILE (JSON lines)
  --control             serve the test control endpoint on a second port (second line)
  --server-version N    highest server version to negotiate, 176..193 (default 193)
  --fill-ms N           delay until a limit order fills at its limit (default 500)
  --manual-fills        limit orders fill only on the control command "fill"
  --pnl-ms N            interval of pnl messages, 0 = only the first (default 1000)
  --seed N              seed of the market-data random walk (default 1)
  --md-ms N             interval of market-data steps, 0 = only on the control command "tick" (default 250)
  --depth-limit N       market depth subscriptions per connection before error 309 (default 3)
  --tbt-limit N         tick-by-tick subscriptions per connection before error 10190 (default 3)
market-data settings:
  --no-live-data        no live subscription: delayed data after reqMarketDataType 3/4, else error 354
  --market-fills        limit orders fill when the walk crosses them, market orders at the ask / bid
fault switches:
  --refuse-connections  reset every connection as soon as it is accepted
  --close-after-handshake  close the connection right after the version answer
  --duplicate-client-id answer startApi with error 326 and close
  --drop-after-frames N reset the connection when the client's Nth frame arrives
  --unsupported-version answer the handshake with version 175
  --silent              write nothing to any connection; frames are read, recorded, not carried out
  --reject-orders CODE  answer every acceptable placeOrder with error CODE "Order rejected - reason:..."
  --reject-orders-count N  reject only the next N orders, then switch --reject-orders off (0: all)
  --reject-then-inactive   follow each such rejection with orderStatus "Inactive"
`;

async function main(argv) {
  let options;
  try {
    options = parseArgs(argv, OPTIONS);
  } catch (err) {
    if (!(err instanceof UsageError)) throw err;
    process.stderr.write(`kelvaro-sim tws: ${err.message}\n${USAGE}`);
    return 2;
  }
  if (options.help) {
    process.stdout.write(USAGE);
    return 0;
  }
  const requested = options.host ?? '127.0.0.1';
  const host = loopbackAddress(requested);
  if (host === null) {
    process.stderr.write(`kelvaro-sim tws: refusing to listen on "${requested}": only loopback addresses (127.0.0.0/8, ::1, localhost) are allowed\n`);
    return 2;
  }
  const faults = {};
  for (const option of Object.values(faultOptions())) {
    if (options[option.key] !== undefined) faults[option.key] = options[option.key];
  }

  let stopRequested = false;
  let requestStop;
  const stopSignal = new Promise((resolve) => (requestStop = resolve));
  const onSignal = () => {
    stopRequested = true;
    requestStop();
  };
  process.on('SIGTERM', onSignal);
  process.on('SIGINT', onSignal);

  let sim;
  try {
    sim = new TwsSimulator({
      serverVersion: options.serverVersion ?? 193,
      fillMs: options.fillMs ?? 500,
      manualFills: options.manualFills ?? false,
      pnlMs: options.pnlMs ?? 1000,
      seed: options.seed ?? 1,
      mdMs: options.mdMs ?? 250,
      depthLimit: options.depthLimit ?? 3,
      tbtLimit: options.tbtLimit ?? 3,
      control: options.control ?? false,
      recordFile: options.record ?? null,
      faults,
    });
  } catch (err) {
    process.stderr.write(`kelvaro-sim tws: ${err.message}\n`);
    return 1;
  }
  const port = options.port ?? 0;
  let address;
  try {
    address = await sim.listen(host, port);
  } catch (err) {
    process.stderr.write(`kelvaro-sim tws: cannot listen on ${hostPort(host, port)}: ${err.message}\n`);
    await sim.close();
    return 1;
  }
  if (!stopRequested) {
    let lines = `listening ${hostPort(address.address, address.port)}\n`;
    if (sim.controlAddress) lines += `control ${hostPort(sim.controlAddress.address, sim.controlAddress.port)}\n`;
    process.stdout.write(lines);
  }
  await stopSignal;
  await sim.close();
  return 0;
}

module.exports = { main };
