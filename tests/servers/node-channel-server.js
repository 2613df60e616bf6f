// A channel server written the way small Node.js services are: every answer
// is streamed with res.write() and no length, so Node frames it with chunked
// transfer coding. The list goes out in pieces of a chosen size, cut anywhere
// (inside lines and UTF-8 characters); the switch answer "ok" in two pieces.
//
//   node node-channel-server.js LIST_FILE [PIECE_BYTES]
// Listens on 127.0.0.1 on a free port and prints "listening PORT"; logs
// "METHOD TARGET" per request to standard error.
'use strict';

const fs = require('fs');
const http = require('http');

const list = fs.readFileSync(process.argv[2]);
const piece = Number(process.argv[3] || 1000);

const server = http.createServer((req, res) => {
  process.stderr.write(`${req.method} ${req.url}\n`);
  if (req.method === 'GET' && req.url === '/channels.txt?iptv=1') {
    res.writeHead(200, { 'Content-Type': 'text/plain; charset=utf-8' });
    for (let at = 0; at < list.length; at += piece) res.write(list.subarray(at, at + piece));
    res.end();
    return;
  }
  if (req.method === 'POST' && /^\/play\?index=\d+$/.test(req.url)) {
    res.writeHead(200, { 'Content-Type': 'text/plain' });
    res.write('o');
    res.write('k\n');
    res.end();
    return;
  }
  res.writeHead(404, { 'Content-Type': 'text/plain' });
  res.end('not found\n');
});

server.listen(0, '127.0.0.1', () => {
  process.stdout.write(`listening ${server.address().port}\n`);
});
