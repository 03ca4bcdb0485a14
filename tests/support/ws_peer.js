// A WebSocket server on Node's `ws` library, for the client's network tests.
// It serves plain WebSockets on descriptor 3 and TLS on descriptor 4 (sockets the
// test made and handed over), and reports on standard output, one line each:
//   upgrade <path> <offered extensions or ->
//   closed <path> <close code the client sent, 1006 when none arrived>
//   error <path> <message>
// What a connection does is chosen by the request path:
//   /echo             answers each text message with "echo:" and the message
//   /big?bytes=N      sends one text message of N bytes as a single frame
//   /reserved-bits    sends a text frame with a reserved bit set
//   /bad-utf8         sends a text frame that is not valid UTF-8
//   /close?code=C     closes with code C
'use strict';
const fs = require('fs');
const http = require('http');
const https = require('https');
const { WebSocketServer } = require('ws');

function serve(server) {
  const wss = new WebSocketServer({ server, maxPayload: 64 * 1024 * 1024 });
  wss.on('connection', (ws, request) => {
    const url = new URL(request.url, 'http://peer');
    const path = url.pathname;
    console.log(`upgrade ${path} ${request.headers['sec-websocket-extensions'] || '-'}`);
    ws.on('error', (error) => console.log(`error ${path} ${error.code || error.message}`));
    ws.on('close', (code) => console.log(`closed ${path} ${code}`));
    if (path === '/echo') {
      ws.on('message', (data, isBinary) => ws.send('echo:' + data.toString(), { binary: isBinary }));
    } else if (path === '/big') {
      ws.send('a'.repeat(Number(url.searchParams.get('bytes'))));
    } else if (path === '/reserved-bits') {
      ws._socket.write(Buffer.from([0xc1, 0x01, 0x78]));
    } else if (path === '/bad-utf8') {
      ws._socket.write(Buffer.from([0x81, 0x02, 0xc3, 0x28]));
    } else if (path === '/close') {
      ws.close(Number(url.searchParams.get('code')));
    }
  });
}

const plain = http.createServer();
const tls = https.createServer({
  cert: fs.readFileSync(process.env.WS_PEER_CERT),
  key: fs.readFileSync(process.env.WS_PEER_KEY),
});
serve(plain);
serve(tls);
plain.listen({ fd: 3 });
tls.listen({ fd: 4 });
process.on('SIGTERM', () => process.exit(0));
