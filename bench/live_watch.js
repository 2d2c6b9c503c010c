// Watches live viewer pages in headless Chromium for bench/live.sh.
//   node live_watch.js PLAYWRIGHT_CORE_DIR CHROMIUM latency webrtc|hls LINK SECONDS
//       reads the time stamp that screen_clock paints into the screen from
//       the page's video frames, as they are shown (requestVideoFrameCallback),
//       about four times a second, and prints "mode <text>" and then
//       "samples N median MS p90 MS" (glass to glass, both ends on this
//       machine's monotonic clock; "hls" keeps the page from WebRTC).
//   node live_watch.js PLAYWRIGHT_CORE_DIR CHROMIUM watch SECONDS LINK...
//       one page per link, all in one browser, for SECONDS; prints
//       "playing N of M over WebRTC" at the end.
//   node live_watch.js PLAYWRIGHT_CORE_DIR CHROMIUM phone webrtc|hls LINK RUNS
//       opens the page RUNS times on an emulated phone (390 × 844, touch,
//       150 ms round trip), each time with an empty cache, and prints the median time from the
//       start of loading to the first frame shown, the runs' times, and what
//       the page transferred until then (all, and its scripts and style).
'use strict';
const [playwrightDir, chromiumPath, task, ...rest] = process.argv.slice(2);
const { launchLiveBrowser } = require('../tests/support/live_browser.js');

const kBits = 24;
const kBlock = 40;
const kMask = (1 << kBits) - 1;

function monotonicMs() {
    return Number(process.hrtime.bigint() / 1000000n);
}

async function open(browser, link, hlsOnly) {
    const page = await (await browser.newContext()).newPage();
    if (hlsOnly) await page.route('**/live/webrtc*', (route) => route.abort());
    await page.goto(link, { timeout: 60000 });
    await page.waitForFunction(() => document.getElementById('live').currentTime > 0.5, null, { timeout: 120000 });
    return page;
}

async function latency(browser, transport, link, seconds) {
    const page = await open(browser, link, transport === 'hls');
    await page.waitForTimeout(2000);
    console.log(`mode ${await page.evaluate(() => document.getElementById('live-mode').textContent)}`);
    // The page's clock against this process' monotonic clock.
    const before = monotonicMs();
    const pageNow = await page.evaluate(() => performance.now());
    const offset = (before + monotonicMs()) / 2 - pageNow;
    const samples = await page.evaluate(([seconds, kBits, kBlock]) => new Promise((resolve) => {
        const video = document.getElementById('live');
        const canvas = document.createElement('canvas');
        canvas.width = kBits * kBlock;
        canvas.height = 2 * kBlock;
        const context = canvas.getContext('2d', { willReadFrequently: true });
        const found = [];
        let last = 0;
        const end = performance.now() + seconds * 1000;
        function frame(now) {
            if (now >= end) return resolve(found);
            if (now - last >= 250 && video.videoWidth >= kBits * kBlock) {
                context.drawImage(video, 0, 0, canvas.width, canvas.height, 0, 0, canvas.width, canvas.height);
                let value = 0;
                let ok = true;
                for (let i = 0; i < kBits && ok; i++) {
                    const x = i * kBlock + kBlock / 2;
                    const bit = context.getImageData(x, kBlock / 2, 1, 1).data[1] > 128;
                    const inv = context.getImageData(x, kBlock + kBlock / 2, 1, 1).data[1] > 128;
                    ok = bit !== inv;
                    value = value * 2 + (bit ? 1 : 0);
                }
                if (ok) {
                    found.push([value, now]);
                    last = now;
                }
            }
            video.requestVideoFrameCallback(frame);
        }
        video.requestVideoFrameCallback(frame);
    }), [seconds, kBits, kBlock]);
    const delays = samples.map(([stamp, shown]) => ((Math.round(shown + offset) - stamp) & kMask))
        .filter((d) => d < 60000).sort((a, b) => a - b);
    const at = (q) => delays.length ? delays[Math.min(delays.length - 1, Math.floor(q * delays.length))] : '-';
    console.log(`samples ${delays.length} median ${at(0.5)} p90 ${at(0.9)}`);
}

async function watch(browser, seconds, links) {
    const pages = await Promise.all(links.map((link) => open(browser, link, false)));
    await pages[0].waitForTimeout(seconds * 1000);
    let webrtc = 0;
    for (const page of pages) {
        const [mode, t0] = await page.evaluate(() => [document.getElementById('live-mode').textContent,
            document.getElementById('live').currentTime]);
        await page.waitForTimeout(500);
        const t1 = await page.evaluate(() => document.getElementById('live').currentTime);
        if (mode.includes('WebRTC') && t1 > t0) webrtc++;
    }
    console.log(`playing ${webrtc} of ${pages.length} over WebRTC`);
}

async function phone(browser, transport, link, runs) {
    const times = [];
    let bytes = 0;
    let assets = 0;
    for (let i = 0; i < runs; i++) {
        const context = await browser.newContext({
            viewport: { width: 390, height: 844 }, deviceScaleFactor: 3, isMobile: true, hasTouch: true,
        });
        const page = await context.newPage();
        if (transport === 'hls') await page.route('**/live/webrtc*', (route) => route.abort());
        // A mobile network's round trip (the caller limits the rate).
        const cdp = await context.newCDPSession(page);
        await cdp.send('Network.enable');
        await cdp.send('Network.emulateNetworkConditions',
            { offline: false, latency: 150, downloadThroughput: -1, uploadThroughput: -1 });
        const start = Date.now();
        await page.goto(link, { timeout: 60000 });
        await page.waitForFunction(() => {
            const v = document.getElementById('live');
            return v.videoWidth > 0 && v.currentTime > 0;
        }, null, { timeout: 120000, polling: 50 });
        times.push((Date.now() - start) / 1000);
        [bytes, assets] = await page.evaluate(() => {
            const entries = performance.getEntriesByType('navigation').concat(performance.getEntriesByType('resource'));
            const sum = (list) => list.reduce((total, e) => total + e.transferSize, 0);
            return [sum(entries), sum(entries.filter((e) => /\.(js|css)$/.test(e.name)))];
        });
        await context.close();
    }
    const sorted = times.slice().sort((a, b) => a - b);
    console.log(`first frame median ${sorted[Math.floor(sorted.length / 2)].toFixed(1)} s ` +
        `(${times.map((t) => t.toFixed(1)).join(' ')}), transferred ${Math.round(bytes / 1024)} KB, ` +
        `scripts and style ${Math.round(assets / 1024)} KB`);
}

(async () => {
    const browser = await launchLiveBrowser(playwrightDir, chromiumPath);
    try {
        if (task === 'latency') await latency(browser, rest[0], rest[1], Number(rest[2]));
        else if (task === 'phone') await phone(browser, rest[0], rest[1], Number(rest[2]));
        else await watch(browser, Number(rest[0]), rest.slice(1));
    } finally {
        await browser.close();
    }
})().catch((e) => {
    console.log(`failed: ${e.message.split('\n')[0]}`);
    process.exit(1);
});
