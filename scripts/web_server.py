#!/usr/bin/env python3
"""Serves the browser build's folder on 127.0.0.1 as a careful host would: the strict
Content-Security-Policy the page runs under, Cache-Control: no-store (a reload never shows an
old copy from the browser's HTTP cache, and the worker's script is always checked for a new
build), and the types a browser needs for the WebAssembly module and the web app manifest.

Usage: web_server.py PORT FOLDER   (stops at SIGINT or SIGTERM)
"""
import functools
import http.server
import signal
import sys

POLICY = ("default-src 'self'; script-src 'self' 'wasm-unsafe-eval'; "
          "style-src 'self' 'unsafe-inline'; img-src 'self' data:")


class Handler(http.server.SimpleHTTPRequestHandler):
    extensions_map = {
        **http.server.SimpleHTTPRequestHandler.extensions_map,
        '.html': 'text/html; charset=utf-8',
        '.js': 'text/javascript; charset=utf-8',
        '.wasm': 'application/wasm',
        '.webmanifest': 'application/manifest+json',
        '.png': 'image/png',
    }

    def end_headers(self):
        self.send_header('Content-Security-Policy', POLICY)
        self.send_header('Cache-Control', 'no-store')
        super().end_headers()

    def log_message(self, format, *args):
        pass


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__.strip().splitlines()[-1])
    port, folder = int(sys.argv[1]), sys.argv[2]
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    with http.server.ThreadingHTTPServer(('127.0.0.1', port), functools.partial(Handler, directory=folder)) as server:
        try:
            server.serve_forever()
        except KeyboardInterrupt:
            pass


if __name__ == '__main__':
    main()
