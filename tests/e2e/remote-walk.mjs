// The Vietnamese walk through the connection panel, the remote-access tab in each of its states,
// the paired phones, the forgotten-password dialog and the new-password overlay: every text they
// show, for the dictionaries' check in texts.test.mjs.
import { collectTexts, loginAs, newPage, openApp } from './harness.mjs';

export async function remoteTexts(browser, server, user) {
  const texts = new Set();
  const p = await newPage(browser, { viewport: { width: 1280, height: 800 } });
  const take = async () => (await collectTexts(p)).forEach((t) => texts.add(t));
  try {
    await openApp(p, server);
    await p.click('#lg-forgot');
    await p.click('#fp-req');
    // Without the provider's file the request is refused; the later steps are drawn all the same.
    await p.waitForFunction(() => document.getElementById('fp-code').textContent || document.getElementById('fp-err').textContent);
    await p.evaluate(() => {
      document.getElementById('fp-more').hidden = false;
      document.getElementById('fp-err').textContent = '';
    });
    await take();
    await p.evaluate(() => closeModals());
    await loginAs(p, user);

    // The connection panel: no network (also inside the Android app), one network, two.
    for (const [lan, android] of [[[], true], [['http://192.168.1.20:8968'], false], [['http://192.168.1.20:8968', 'http://10.8.0.3:8968'], false]]) {
      await p.evaluate(([l, a]) => {
        S.lan = l;
        IS_ANDROID = a;
        connectScreen();
      }, [lan, android]);
      await take();
      await p.evaluate(() => closeModals());
    }
    await p.evaluate(() => (IS_ANDROID = false));

    // The remote tab: each kind of address with its help opened, each tunnel status.
    await p.evaluate(() => {
      S.settings.remote = { enabled: true, mode: 'ngrok', ngrokDomain: 'quan.ngrok-free.app', publicUrl: '', token: '', ngrokToken: '' };
      S.remoteHasNgrok = true;
      S.remoteHasToken = true;
      go('settings');
      settingsTab = 'remote';
      render();
    });
    await p.waitForSelector('#rm-tab');
    for (const kind of ['quick', 'ngrok', 'token']) {
      await p.check('input[name="rm-kind"][value="' + kind + '"]');
      await p.evaluate(() => document.querySelectorAll('#rm-tab details').forEach((d) => (d.open = true)));
      await take();
    }
    const statuses = [
      { status: 'downloading', progress: 42 },
      { status: 'starting' },
      { status: 'online', url: 'https://abc-def.trycloudflare.com' },
      { status: 'error', error: '' },
    ];
    for (const st of statuses) {
      await p.evaluate((s) => {
        RM.st = s;
        drawRemoteLive();
      }, st);
      await take();
    }
    await p.evaluate(() => {
      S.settings.remote = { enabled: false, mode: 'quick' };
      RM.st = { status: 'off' };
      drawRemoteLive();
    });
    await take();

    // The paired phones, one listed, and the question before revoking it.
    await p.evaluate(() => {
      RM.pairs = [{ id: 7, name: 'Điện thoại Lan', user: 'Quản lý', created: '2026-01-02T08:00:00+07:00', lastUsed: '2026-01-03T09:30:00+07:00', lastIp: '113.161.1.2' }];
      drawPairs();
    });
    await take();
    await p.click('[data-unpair="7"]');
    await p.waitForSelector('.modal #up-ok');
    await take();
    await p.evaluate(() => closeModals());
    await p.evaluate(() => {
      RM.pairs = [];
      drawPairs();
    });
    await take();

    // A till in the shop sees the tab read-only.
    await p.evaluate(() => {
      IS_LOCAL = false;
      render();
    });
    await take();
    await p.evaluate(() => (IS_LOCAL = true));

    // The overlay after a reset, with and without the time of the reset.
    for (const at of ['2026-12-16T08:15:00+07:00', '0001-01-01T00:00:00Z']) {
      await p.evaluate((t) => {
        S.me.mustChange = true;
        S.me.resetAt = t;
        forcePwModal();
      }, at);
      await take();
      await p.evaluate(() => document.getElementById('fpw').remove());
    }
  } finally {
    await p.context().close();
  }
  return texts;
}
