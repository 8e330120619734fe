// Debian's Chromium, headless, driven through the DevTools protocol by puppeteer-core.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import puppeteer from 'puppeteer-core';

// MORVELIN_CHROMIUM, or chromium on PATH.
export function chromiumPath() {
  if (process.env.MORVELIN_CHROMIUM) return process.env.MORVELIN_CHROMIUM;
  try {
    return execFileSync('sh', ['-c', 'command -v chromium'], { encoding: 'utf8' }).trim();
  } catch {
    throw new Error('chromium is not installed (scripts/setup web installs it)');
  }
}

// A browser with a profile of its own, removed again by close(). Without the fresh profile and
// the switches that stop its background traffic, Chromium tries the network at start-up, and
// this machine refuses it.
export async function launch({ args = [] } = {}) {
  const profile = mkdtempSync(join(tmpdir(), 'morvelin-chromium-'));
  const browser = await puppeteer.launch({
    executablePath: chromiumPath(),
    headless: true,
    args: [
      '--headless=new',
      ...(process.getuid?.() === 0 ? ['--no-sandbox'] : []),
      '--disable-gpu',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
      ...args,
    ],
    // A fresh --user-data-dir.
    userDataDir: profile,
    defaultViewport: null,
  });
  const close = browser.close.bind(browser);
  browser.close = async () => {
    try { await close(); } finally { rmSync(profile, { recursive: true, force: true }); }
  };
  return browser;
}
