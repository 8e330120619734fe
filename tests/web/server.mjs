// A static file server on 127.0.0.1 for the page under test: one folder, a free port (or a
// given one: a stopped server comes back at the same origin), the types a browser needs to
// compile WebAssembly while it streams (application/wasm), to run modules and to read a web app
// manifest, the strict Content-Security-Policy a careful host sends, and no-store, so that what
// a reload shows never comes from the browser's HTTP cache (or, for a host that lets files be
// cached, a Cache-Control of the case's choosing).
import { createServer } from 'node:http';
import { readFile } from 'node:fs/promises';
import { extname, join, normalize, resolve, sep } from 'node:path';

export const POLICY = "default-src 'self'; script-src 'self' 'wasm-unsafe-eval'; style-src 'self' 'unsafe-inline'; img-src 'self' data:";

const types = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.mjs': 'text/javascript; charset=utf-8',
  '.wasm': 'application/wasm',
  '.json': 'application/json',
  '.webmanifest': 'application/manifest+json',
  '.css': 'text/css; charset=utf-8',
  '.png': 'image/png',
  '.ico': 'image/x-icon',
  '.svg': 'image/svg+xml',
};

// Serves root on port (0: a free one) until close(); resolves to { url, port, close }.
// cacheControl(file) is the Cache-Control a file is sent with. close() stops listening and drops
// every connection, so the browser finds nothing there.
export async function serve(root, { port = 0, cacheControl = () => 'no-store' } = {}) {
  const folder = resolve(root);
  const server = createServer(async (request, response) => {
    const path = decodeURIComponent(new URL(request.url, 'http://127.0.0.1').pathname);
    const file = normalize(join(folder, path.endsWith('/') ? path + 'index.html' : path));
    if (file !== folder && !file.startsWith(folder.endsWith(sep) ? folder : folder + sep)) {
      response.writeHead(403).end();
      return;
    }
    try {
      const body = await readFile(file);
      response.writeHead(200, {
        'Content-Type': types[extname(file)] ?? 'application/octet-stream',
        'Cache-Control': cacheControl(file),
        'Content-Security-Policy': POLICY,
      });
      response.end(body);
    } catch {
      response.writeHead(404, { 'Cache-Control': 'no-store' }).end();
    }
  });
  await new Promise((done, fail) => {
    server.once('error', fail);
    server.listen(port, '127.0.0.1', done);
  });
  const listening = server.address().port;
  return {
    url: `http://127.0.0.1:${listening}/`,
    port: listening,
    close: () => new Promise((done) => { server.closeAllConnections(); server.close(done); }),
  };
}
