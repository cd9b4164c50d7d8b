'use strict';
// Option parsing shared by the simulator modes. Options are described by a table
// (name -> {key, type, ...}) so that the same description checks command-line text
// ("--name value", "--name=value", bare switches) and JSON values sent to the control
// endpoint.

class UsageError extends Error {}

// Converts command-line text for one option; throws UsageError on a bad value.
function fromText(text, option, label) {
  switch (option.type) {
    case 'int': {
      if (!/^[0-9]+$/.test(text)) throw new UsageError(`${label} needs a whole number, got "${text}"`);
      return checkInt(Number(text), option, label);
    }
    case 'enum':
      if (!option.values.includes(text)) {
        throw new UsageError(`${label} must be one of ${option.values.join(', ')}, got "${text}"`);
      }
      return text;
    case 'string':
      if (text === '') throw new UsageError(`${label} needs a value`);
      return checkPattern(text, option, label);
    default:
      throw new Error(`option ${label}: unknown type ${option.type}`);
  }
}

// Checks a JSON value for one option; throws UsageError on a bad value.
function fromJson(value, option, label) {
  if (value === null && option.nullable) return null;
  switch (option.type) {
    case 'bool':
      if (typeof value !== 'boolean') throw new UsageError(`${label} must be true or false`);
      return value;
    case 'int':
      if (typeof value !== 'number') throw new UsageError(`${label} must be a number`);
      return checkInt(value, option, label);
    case 'enum':
      if (!option.values.includes(value)) {
        throw new UsageError(`${label} must be one of ${option.values.join(', ')}`);
      }
      return value;
    case 'string':
      if (typeof value !== 'string' || value === '') throw new UsageError(`${label} must be a non-empty string`);
      return checkPattern(value, option, label);
    default:
      throw new Error(`option ${label}: unknown type ${option.type}`);
  }
}

function checkPattern(text, option, label) {
  if (option.pattern && !option.pattern.test(text)) throw new UsageError(`${label} must match ${option.pattern}`);
  return text;
}

function checkInt(n, option, label) {
  const min = option.min ?? 0;
  const max = option.max ?? Number.MAX_SAFE_INTEGER;
  if (!Number.isSafeInteger(n) || n < min || n > max) {
    throw new UsageError(`${label} must be a whole number from ${min} to ${max}`);
  }
  if (option.oneOf && !option.oneOf.includes(n)) {
    throw new UsageError(`${label} must be one of ${option.oneOf.join(', ')}`);
  }
  return n;
}

// Parses argv (without the mode word) against table; returns {key: value} for the
// options given. Later occurrences of an option replace earlier ones.
function parseArgs(argv, table) {
  const out = {};
  for (let i = 0; i < argv.length; i++) {
    const arg = argv[i];
    if (!arg.startsWith('--')) throw new UsageError(`unexpected argument "${arg}"`);
    let name = arg.slice(2);
    let text;
    const eq = name.indexOf('=');
    if (eq >= 0) {
      text = name.slice(eq + 1);
      name = name.slice(0, eq);
    }
    const option = table[name];
    if (!option) throw new UsageError(`unknown option --${name}`);
    if (option.type === 'bool') {
      if (text !== undefined) throw new UsageError(`--${name} takes no value`);
      out[option.key] = true;
      continue;
    }
    if (text === undefined) {
      if (i + 1 >= argv.length) throw new UsageError(`--${name} needs a value`);
      text = argv[++i];
    }
    out[option.key] = fromText(text, option, `--${name}`);
  }
  return out;
}

module.exports = { UsageError, parseArgs, fromJson };
