// The chain-manager phone app as a shop sees it, for the browser tests: its web view's
// preflight from a foreign origin, the pairing login that trades a staff password for a pair
// key, and the sales summary asked with that key in "X-Token".
const ORIGIN = 'https://app.chuoi.example';

export class ChainClient {
  constructor(base) {
    this.base = base.replace(/\/$/, '');
    this.key = '';
  }

  // The status and the cross-origin headers of an OPTIONS request to `path`.
  async preflight(path) {
    const r = await fetch(this.base + path, {
      method: 'OPTIONS',
      headers: { Origin: ORIGIN, 'Access-Control-Request-Method': 'GET', 'Access-Control-Request-Headers': 'x-token' },
    });
    return { status: r.status, allowOrigin: r.headers.get('access-control-allow-origin') };
  }

  // Logs in with the phone's name and device id; the answer ({token, shop} or {error}).
  async pair(username, password, phone, dev) {
    const r = await fetch(this.base + '/api/login', {
      method: 'POST',
      headers: { Origin: ORIGIN, 'Content-Type': 'application/json', 'User-Agent': 'Mozilla/5.0 BroviChuoi/1.0' },
      body: JSON.stringify({ username, password, pair: phone, dev }),
    });
    const body = await r.json();
    if (r.status === 200) this.key = body.token;
    return { status: r.status, body };
  }

  // "/api/chain/summary" for the span `r` with the paired key.
  async summary(r = '') {
    const q = r ? '?r=' + encodeURIComponent(r) : '';
    const res = await fetch(this.base + '/api/chain/summary' + q, {
      headers: { Origin: ORIGIN, 'X-Token': this.key, 'ngrok-skip-browser-warning': '1' },
    });
    return { status: res.status, body: await res.json() };
  }
}
