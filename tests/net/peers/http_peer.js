'use strict';
// HTTP test peer on a loopback port chosen at start ("port N" on stdout).
// Its routes show what the client sent and answer the ways a client must
// cope with. Optional arguments: certificate and key files to serve HTTPS.
const fs = require('fs');
const http = require('http');
const https = require('https');
const zlib = require('zlib');

const [certFile, keyFile] = process.argv.slice(2);
const connectionIds = new WeakMap();
let lastConnectionId = 0;
const hits = new Map();

function connectionId(socket) {
  if (!connectionIds.has(socket)) connectionIds.set(socket, ++lastConnectionId);
  return connectionIds.get(socket);
}

function record(name, req) {
  if (!hits.has(name)) hits.set(name, []);
  hits.get(name).push(connectionId(req.socket));
}

const COMPRESSORS = { gzip: zlib.gzipSync, deflate: zlib.deflateSync, br: zlib.brotliCompressSync };

function answer(req, res, body) {
  const url = new URL(req.url, 'http://peer');
  const parts = url.pathname.split('/').filter(Boolean);
  res.setHeader('X-Connection', String(connectionId(req.socket)));
  switch (parts[0]) {
    case 'echo':
      res.setHeader('Content-Type', 'application/json');
      res.end(JSON.stringify({ method: req.method, url: req.url, headers: pairs(req.rawHeaders), body }));
      return;
    case 'status':
      res.statusCode = Number(parts[1]);
      res.setHeader('Set-Cookie', ['session=renewed; Path=/', 'csrf=abc; HttpOnly']);
      res.end(`refused with ${parts[1]}`);
      return;
    case 'compressed': {
      const text = 'a compressed answer '.repeat(50);
      res.setHeader('Content-Encoding', parts[1]);
      res.end(COMPRESSORS[parts[1]](Buffer.from(text)));
      return;
    }
    case 'big': {
      // An answer of exactly N bytes (whatever follows N in the path is
      // ignored); with ?gzip it goes out compressed, a few KiB on the wire.
      const text = Buffer.alloc(Number(parts[1]), 'x');
      if (url.searchParams.has('gzip')) {
        res.setHeader('Content-Encoding', 'gzip');
        res.end(zlib.gzipSync(text));
      } else {
        res.end(text);
      }
      return;
    }
    case 'drop':
      record(url.pathname, req);
      req.socket.destroy();
      return;
    case 'hits':
      res.end(JSON.stringify(hits.get('/' + parts.slice(1).join('/')) || []));
      return;
    case 'slow':
      return;  // never answers
    case 'redirect':
      res.statusCode = 302;
      res.setHeader('Location', '/echo');
      res.end();
      return;
    default:
      res.statusCode = 404;
      res.end('no such route');
  }
}

function pairs(raw) {
  const out = [];
  for (let i = 0; i < raw.length; i += 2) out.push([raw[i], raw[i + 1]]);
  return out;
}

function handle(req, res) {
  const chunks = [];
  req.on('data', (chunk) => chunks.push(chunk));
  req.on('end', () => answer(req, res, Buffer.concat(chunks).toString('utf8')));
}

const server = certFile
  ? https.createServer({ cert: fs.readFileSync(certFile), key: fs.readFileSync(keyFile) }, handle)
  : http.createServer(handle);
server.keepAliveTimeout = 60000;
server.listen(0, '127.0.0.1', () => console.log(`port ${server.address().port}`));
