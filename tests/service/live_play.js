// Signs the designer in on the live voice page in headless Chromium (through
// playwright-core), then opens the customer's link that page shows in a
// browser context of its own, and prints what each page's video did, one
// line per page, the link, and the customer's page's scripts and style
// sheets as transferred:
//   <page> played <t0> <t1> size <w>x<h> left <r,g,b> right <r,g,b> status <text> mode <text>
//   link <the customer's link>
//   share bottoms <QR code's bottom> <copy button's bottom>   (designer, 1366 × 768)
//   assets <bytes> bytes hls <loaded|not-loaded>
// With "viewer" instead, it only plays the customer's link it is given. With
// LIVE_QR_PNG set, the designer's QR code is saved there as a picture.
// t0 and t1 are the video's currentTime three seconds of wall time apart; the
// two colours are sampled from a frame drawn onto a canvas, a tenth of the
// width in from either side. Console errors (a policy that blocks the
// player, say) are printed as "console: ..." lines.
//   node live_play.js PLAYWRIGHT_CORE_DIR CHROMIUM designer LIVE_VOICE_URL PHONE PASSWORD
//   node live_play.js PLAYWRIGHT_CORE_DIR CHROMIUM viewer LINK
// With "drop", the customer's page plays over WebRTC ("webrtc playing"),
// and once the file LIVE_DROP_FLAG exists (the caller has cut the WebRTC
// path) it prints how long the page took to show the HLS picture instead,
// then, once LIVE_BACK_FLAG exists (the path is back), how long it took to
// play over WebRTC again, without a reload:
//   hls picture after <seconds> s mode <text>
//   webrtc again after <seconds> s mode <text>
//   node live_play.js PLAYWRIGHT_CORE_DIR CHROMIUM drop LINK
// With "end", the customer's page is opened before the stream starts and
// says what it shows then; it then prints when the first frame came (the
// caller starts the stream once it sees "before"), plays, stays open
// ("playing"), and once the file LIVE_END_FLAG exists (the caller ends the
// stream) it prints how long the page took to say so:
//   before status <text> mode <text> video <none|webrtc|hls>
//   picture at <epoch ms>
//   ended after <seconds> s status <text>
//   node live_play.js PLAYWRIGHT_CORE_DIR CHROMIUM end LINK
// With "share", the designer signs in and presses "换一个链接": the page
// shows the new link, copies it and draws its QR code:
//   renewed <old link> <new link> copy <same|differs> qr <changed|same>
//   node live_play.js PLAYWRIGHT_CORE_DIR CHROMIUM share LIVE_VOICE_URL PHONE PASSWORD
// With LIVE_NO_WEBRTC set, the customer's browser has no WebRTC at all (as
// where it is blocked), so the page plays HLS.
// With "phone", the customer's page plays on an emulated phone (390 × 844,
// touch, device scale 3), and prints where the picture and status are in
// portrait and in landscape (844 × 390), whether the page still scrolls
// (its height against the window's), what a two-finger pinch and then a
// double tap do to the picture's scale, with the size a 13 px label of a
// 1920 px wide screen then has, in CSS px, and what the full-screen
// button puts in full screen. With LIVE_SHOTS set, screenshots of portrait,
// landscape and the pinched picture go to that folder.
//   portrait|landscape video <x> <y> <w> <h> status <top> <bottom> page <height> window <height> cover <yes|no>
//   pinch zoom <scale> label13 <css px>
//   double tap zoom <scale>
//   fullscreen <element id> button <text>
//   node live_play.js PLAYWRIGHT_CORE_DIR CHROMIUM phone LINK
'use strict';
const fs = require('fs');
const [playwrightDir, chromiumPath, role, url, phone, password] = process.argv.slice(2);
const { launchLiveBrowser } = require('../support/live_browser.js');

async function play(page) {
    try {
        await page.waitForFunction(() => {
            const v = document.getElementById('live');
            return v && v.currentTime > 0.5 && v.videoWidth > 0;
        }, null, { timeout: 60000, polling: 200 });
    } catch (e) {
        const said = await page.evaluate(() => ['live-status', 'live-mode'].map(
            (id) => (document.getElementById(id) || {}).textContent).join(' / '));
        throw new Error(`no picture (the page says: ${said})`);
    }
    const t0 = await page.evaluate(() => document.getElementById('live').currentTime);
    await page.waitForTimeout(3000);
    return page.evaluate((t0) => {
        const v = document.getElementById('live');
        const canvas = document.createElement('canvas');
        canvas.width = v.videoWidth;
        canvas.height = v.videoHeight;
        const context = canvas.getContext('2d');
        context.drawImage(v, 0, 0);
        const at = (x) => Array.from(context.getImageData(x, Math.floor(v.videoHeight / 2), 1, 1).data.slice(0, 3));
        return `played ${t0.toFixed(2)} ${v.currentTime.toFixed(2)} size ${v.videoWidth}x${v.videoHeight} ` +
            `left ${at(Math.floor(v.videoWidth / 10))} right ${at(Math.floor(v.videoWidth * 9 / 10))} ` +
            `status ${document.getElementById('live-status').textContent} ` +
            `mode ${document.getElementById('live-mode').textContent}`;
    }, t0);
}

// The customer's page on a phone: layout, pinch zoom, double tap, full screen.
async function onPhone(page) {
    const shot = (name) => process.env.LIVE_SHOTS &&
        page.screenshot({ path: `${process.env.LIVE_SHOTS}/phone-${name}.png` });
    const geometry = () => page.evaluate(() => {
        const box = (id) => document.getElementById(id).getBoundingClientRect();
        const v = box('live');
        const s = box('live-status');
        const top = document.elementFromPoint(5, 5);
        return `video ${[v.x, v.y, v.width, v.height].map(Math.round).join(' ')} ` +
            `status ${Math.round(s.top)} ${Math.round(s.bottom)} ` +
            `page ${document.scrollingElement.scrollHeight} window ${innerHeight} ` +
            `cover ${top && top.closest('#view') ? 'yes' : 'no'}`;
    });
    const scale = () => page.evaluate(() => (document.getElementById('live').getBoundingClientRect().width /
        document.getElementById('stage').getBoundingClientRect().width).toFixed(2));
    console.log(`portrait ${await geometry()}`);
    await shot('portrait');
    await page.setViewportSize({ width: 844, height: 390 });
    await page.waitForTimeout(500);
    console.log(`landscape ${await geometry()}`);
    await shot('landscape');

    // Two fingers 100 px apart spread to 200 px about the picture's middle.
    const cdp = await page.context().newCDPSession(page);
    const middle = await page.evaluate(() => {
        const r = document.getElementById('stage').getBoundingClientRect();
        return { x: r.x + r.width / 2, y: r.y + r.height / 2 };
    });
    const fingers = (type, apart) => cdp.send('Input.dispatchTouchEvent', {
        type,
        touchPoints: type === 'touchEnd' ? [] : [{ x: middle.x - apart / 2, y: middle.y, id: 1 },
            { x: middle.x + apart / 2, y: middle.y, id: 2 }],
    });
    await fingers('touchStart', 100);
    for (let apart = 120; apart <= 200; apart += 20) await fingers('touchMove', apart);
    await fingers('touchEnd');
    const zoomed = await scale();
    const label = await page.evaluate((zoomed) => {
        const v = document.getElementById('live');
        const r = document.getElementById('stage').getBoundingClientRect();
        const picture = Math.min(r.width, r.height * v.videoWidth / v.videoHeight);
        return (13 * picture * zoomed / 1920).toFixed(1);
    }, Number(zoomed));
    console.log(`pinch zoom ${zoomed} label13 ${label}`);
    await shot('pinched');
    for (let tap = 0; tap < 2; tap++) {
        await cdp.send('Input.dispatchTouchEvent', { type: 'touchStart', touchPoints: [{ x: middle.x, y: middle.y, id: 1 }] });
        await cdp.send('Input.dispatchTouchEvent', { type: 'touchEnd', touchPoints: [] });
        await page.waitForTimeout(80);
    }
    console.log(`double tap zoom ${await scale()}`);

    await page.click('#fullscreen');
    await page.waitForTimeout(500);
    console.log(`fullscreen ${await page.evaluate(() => `${(document.fullscreenElement || {}).id || 'none'} ` +
        `button ${document.getElementById('fullscreen').textContent}`)}`);
}

(async () => {
    const browser = await launchLiveBrowser(playwrightDir, chromiumPath);
    const watch = (page) => {
        page.on('console', (m) => { if (m.type() === 'error') console.log(`console: ${m.text()}`); });
        page.on('pageerror', (e) => console.log(`console: ${e.message}`));
    };
    let failed = false;
    try {
        let link = url;
        // The designer signs in on the live voice page, which then plays the
        // stream and shows the customer's link and its QR code.
        const signIn = async () => {
            const page = await (await browser.newContext({ viewport: { width: 1366, height: 768 } })).newPage();
            watch(page);
            await page.goto(url, { timeout: 30000 });
            await page.fill('#phone', phone);
            await page.fill('#password', password);
            await Promise.all([page.waitForNavigation({ timeout: 30000 }), page.click('button[type=submit]')]);
            return page;
        };
        if (role === 'share') {
            const designer = await signIn();
            const shown = () => designer.evaluate(() => [document.getElementById('viewer-link').href,
                document.getElementById('copy-link').getAttribute('data-link'),
                document.getElementById('viewer-qr').outerHTML]);
            const [before, , qrBefore] = await shown();
            await designer.click('#new-link');
            await designer.waitForFunction((b) => document.getElementById('viewer-link').href !== b, before,
                { timeout: 10000, polling: 100 });
            const [after, copied, qrAfter] = await shown();
            console.log(`renewed ${before} ${after} copy ${copied === after ? 'same' : 'differs'} ` +
                `qr ${qrAfter !== qrBefore && qrAfter.includes('<path') ? 'changed' : 'same'}`);
            return;
        }
        if (role === 'designer') {
            const designer = await signIn();
            console.log(`/live/index.php ${await play(designer)}`);
            link = await designer.getAttribute('#viewer-link', 'href');
            console.log(`link ${link}`);
            // Where the QR code and the copy button end, on a 1366 × 768 screen.
            console.log(`share bottoms ${await designer.evaluate(() => ['viewer-qr', 'copy-link'].map(
                (id) => Math.round(document.getElementById(id).getBoundingClientRect().bottom)).join(' '))}`);
            const qr = await designer.$('#viewer-qr');
            if (!qr) throw new Error('no QR code on the live voice page');
            // As the customer's phone would see it, for the caller to decode.
            if (process.env.LIVE_QR_PNG) await qr.screenshot({ path: process.env.LIVE_QR_PNG });
        }
        // The customer: a browser of their own, with nothing but the link.
        const context = await browser.newContext(role === 'phone' ? {
            viewport: { width: 390, height: 844 }, deviceScaleFactor: 3, isMobile: true, hasTouch: true,
        } : {});
        if (process.env.LIVE_NO_WEBRTC) {
            await context.addInitScript(() => {
                window.RTCPeerConnection = undefined;
                window.webkitRTCPeerConnection = undefined;
            });
        }
        const customer = await context.newPage();
        watch(customer);
        await customer.goto(link, { timeout: 30000 });
        if (role === 'end') {
            await customer.waitForTimeout(3000);
            console.log(`before ${await customer.evaluate(() => {
                const v = document.getElementById('live');
                return `status ${document.getElementById('live-status').textContent} ` +
                    `mode ${document.getElementById('live-mode').textContent || '-'} ` +
                    `video ${v.srcObject ? 'webrtc' : v.getAttribute('src') || v.currentTime > 0 ? 'hls' : 'none'}`;
            })}`);
            await customer.waitForFunction(() => {
                const v = document.getElementById('live');
                return v.videoWidth > 0 && v.currentTime > 0;
            }, null, { timeout: 60000, polling: 50 });
            console.log(`picture at ${Date.now()}`);
        }
        if (role === 'drop') {
            // What failed to load, by address, for a drop that goes wrong.
            customer.on('response', (r) => {
                if (r.status() >= 400) console.log(`http ${r.status()} ${new URL(r.url()).pathname.slice(0, 40)}`);
            });
            await customer.waitForFunction(() => {
                const v = document.getElementById('live');
                return v.srcObject && v.currentTime > 0.5;
            }, null, { timeout: 60000, polling: 100 });
            console.log('webrtc playing');
            while (!fs.existsSync(process.env.LIVE_DROP_FLAG)) await customer.waitForTimeout(100);
            const dropped = Date.now();
            // The HLS picture: no stream object on the video, and its time
            // advancing by a second from where HLS first showed it.
            await customer.waitForFunction(() => {
                const v = document.getElementById('live');
                if (v.srcObject || v.currentTime === 0 || v.paused) return false;
                if (window.hlsBase === undefined) window.hlsBase = v.currentTime;
                return v.currentTime - window.hlsBase >= 1;
            }, null, { timeout: 40000, polling: 100 }).catch(async (e) => {
                throw new Error(`${e.message.split('\n')[0]} (the page says: ${await customer.evaluate(() =>
                    ['live-status', 'live-mode'].map((id) => document.getElementById(id).textContent).join(' / '))})`);
            });
            const mode = await customer.evaluate(() => document.getElementById('live-mode').textContent);
            console.log(`hls picture after ${((Date.now() - dropped) / 1000).toFixed(1)} s mode ${mode}`);
            while (!fs.existsSync(process.env.LIVE_BACK_FLAG)) await customer.waitForTimeout(100);
            const back = Date.now();
            await customer.waitForFunction(() => {
                const v = document.getElementById('live');
                if (!v.srcObject || v.paused) return false;
                if (window.webrtcBase === undefined) window.webrtcBase = v.currentTime;
                return v.currentTime - window.webrtcBase >= 1;
            }, null, { timeout: 60000, polling: 100 });
            const again = await customer.evaluate(() => document.getElementById('live-mode').textContent);
            console.log(`webrtc again after ${((Date.now() - back) / 1000).toFixed(1)} s mode ${again}`);
            return;
        }
        console.log(`/live/watch ${await play(customer)}`);
        if (role === 'phone') await onPhone(customer);
        if (role === 'end') {
            console.log('playing');
            while (!fs.existsSync(process.env.LIVE_END_FLAG)) await customer.waitForTimeout(100);
            const ended = Date.now();
            await customer.waitForFunction(() => document.getElementById('live-status').textContent === '直播已结束',
                null, { timeout: 30000, polling: 100 });
            const said = await customer.evaluate(() => document.getElementById('live-status').textContent);
            console.log(`ended after ${((Date.now() - ended) / 1000).toFixed(1)} s status ${said}`);
        }
        // What the customer's page loaded of scripts and style sheets, as
        // transferred, and whether that took in the HLS player.
        console.log(await customer.evaluate(() => {
            const assets = performance.getEntriesByType('resource').filter((e) => /\.(js|css)$/.test(e.name));
            const bytes = assets.reduce((sum, e) => sum + e.transferSize, 0);
            return `assets ${bytes} bytes hls ${assets.some((e) => e.name.endsWith('/hls.min.js')) ? 'loaded' : 'not-loaded'}`;
        }));
    } catch (e) {
        console.log(`failed: ${e.message.split('\n')[0]}`);
        failed = true;
    } finally {
        await browser.close();
    }
    process.exit(failed ? 1 : 0);
})().catch((e) => {
    console.log(`browser failed: ${e.message}`);
    process.exit(1);
});
