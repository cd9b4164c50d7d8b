#!/usr/bin/env node
'use strict';
// kelvaro-sim: paper-trading simulators on loopback for kelvaro-tui's tests and demo.
// The first argument names the simulator; the rest are its options.

const MODES = {
  dxtrade: () => require('../lib/dxtrade/cli'),
  tws: () => require('../lib/tws/cli'),
};

const USAGE = `usage: kelvaro-sim <mode> [options]
modes: ${Object.keys(MODES).join(', ')}
run "kelvaro-sim <mode> --help" for the options of a mode
`;

async function run() {
  const [mode, ...rest] = process.argv.slice(2);
  if (mode === '--help' || mode === '-h') {
    process.stdout.write(USAGE);
    return 0;
  }
  if (!mode || !Object.hasOwn(MODES, mode)) {
    process.stderr.write(mode ? `kelvaro-sim: unknown mode "${mode}"\n${USAGE}` : USAGE);
    return 2;
  }
  return MODES[mode]().main(rest);
}

run().then(
  (code) => {
    process.exitCode = code;
    // Serving ends only through a signal; after that nothing is left to wait for.
    process.exit(code);
  },
  (err) => {
    process.stderr.write(`kelvaro-sim: ${err.stack}\n`);
    process.exit(1);
  },
);
