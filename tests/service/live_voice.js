// PC voice between the designer's live voice page and the customer's viewer
// page, in headless Chromium browsers whose fake microphones play different
// tones (WAV files). First the designer signs in on the page without PC
// voice and the customer opens the link: neither page may carry audio. Then
// the designer opens the page with PC voice: the customer's page, not
// reloaded, joins the session's audio room. The designer's browser plays
// sound by itself; the customer's acts as a phone (sound only after a tap on
// "开启声音"). Both then tap "我要说话", and each page's received audio must
// have the other side's tone as its strongest frequency. A third browser
// that refuses the microphone still hears the designer. Prints:
//   quiet designer <audio tracks> customer <audio tracks>
//   room joined after <seconds> s listen button designer <shown|hidden> customer <shown|hidden>
//   designer hears <Hz> Hz <level> dB level <microphone peak> playing <bool> state <text>
//   customer hears <Hz> Hz <level> dB level <microphone peak> playing <bool> state <text>
//   listener hears <Hz> Hz <level> dB level <microphone peak> playing <bool> state <text>
//   muted designer hears <level> dB customer hears <Hz> Hz   (after the customer mutes)
//   node live_voice.js PLAYWRIGHT_CORE_DIR CHROMIUM LIVE_VOICE_URL PHONE PASSWORD DESIGNER_WAV CUSTOMER_WAV
'use strict';
const [playwrightDir, chromiumPath, url, phone, password, designerWav, customerWav] = process.argv.slice(2);
const { launchLiveBrowser, soundAfterTap } = require('../support/live_browser.js');

// A browser whose microphone plays `wav`, or, without one, that refuses it.
function launch(wav) {
    const microphone = wav ? ['--use-fake-ui-for-media-stream', `--use-file-for-fake-audio-capture=${wav}`]
        : ['--deny-permission-prompts'];
    return launchLiveBrowser(playwrightDir, chromiumPath, ['--use-fake-device-for-media-stream', ...microphone]);
}

// A page of its own; `asPhone`: its sound plays only after a tap.
async function page(browser, asPhone) {
    const context = await browser.newContext();
    if (asPhone) await soundAfterTap(context);
    const p = await context.newPage();
    p.on('console', (m) => { if (m.type() === 'error') console.log(`console: ${m.text()}`); });
    p.on('pageerror', (e) => console.log(`console: ${e.message}`));
    return p;
}

// Audio tracks the page receives, once its video plays.
async function audioTracks(p) {
    await p.waitForFunction(() => document.getElementById('live').currentTime > 0.5, null, { timeout: 60000 });
    await p.waitForTimeout(2000);
    return p.evaluate(() => {
        const a = document.getElementById('voice-audio');
        return a && a.srcObject ? a.srcObject.getAudioTracks().length : 0;
    });
}

// Once the room's sound arrives: a tap on "开启声音" where the page asks
// for one (whether it did is returned), then on "我要说话".
async function joinIn(p) {
    await p.waitForFunction(() => {
        const a = document.getElementById('voice-audio');
        return a.srcObject && (!a.paused || !document.getElementById('voice-listen').hidden);
    }, null, { timeout: 30000 });
    const asked = await p.evaluate(() => !document.getElementById('voice-listen').hidden);
    if (asked) await p.click('#voice-listen');
    await p.waitForFunction(() => !document.getElementById('voice-mic').hidden, null, { timeout: 10000 });
    await p.click('#voice-mic');
    await p.waitForFunction(() => !document.getElementById('voice-mic').disabled, null, { timeout: 10000 });
    return asked;
}

// The strongest frequency of the audio the page receives, over two seconds,
// and its level in dB.
async function hears(p) {
    await p.waitForFunction(() => {
        const a = document.getElementById('voice-audio');
        return a && a.srcObject && a.srcObject.getAudioTracks().length > 0;
    }, null, { timeout: 60000 });
    return p.evaluate(() => new Promise((resolve) => {
        const context = new AudioContext();
        const analyser = context.createAnalyser();
        analyser.fftSize = 8192;
        context.createMediaStreamSource(document.getElementById('voice-audio').srcObject).connect(analyser);
        setTimeout(() => {
            const bins = new Float32Array(analyser.frequencyBinCount);
            analyser.getFloatFrequencyData(bins);
            let best = 1;
            for (let i = 1; i < bins.length; i++) if (bins[i] > bins[best]) best = i;
            resolve([Math.round(best * context.sampleRate / analyser.fftSize), Math.round(bins[best])]);
        }, 2000);
    }));
}

async function report(name, p) {
    const [hz, db] = await hears(p);
    const [level, playing, state] = await p.evaluate(() => [document.getElementById('voice-level').value,
        !document.getElementById('voice-audio').paused, document.getElementById('voice-state').textContent]);
    console.log(`${name} hears ${hz} Hz ${db} dB level ${level.toFixed(2)} playing ${playing} state ${state}`);
}

(async () => {
    const browsers = await Promise.all([launch(designerWav), launch(customerWav), launch(null)]);
    let failed = false;
    try {
        const [designer, customer, listener] = await Promise.all(browsers.map((b, i) => page(b, i > 0)));
        const quietUrl = url.replace(/&dsvoice=1/, '');
        await designer.goto(quietUrl, { timeout: 30000 });
        await designer.fill('#phone', phone);
        await designer.fill('#password', password);
        await Promise.all([designer.waitForNavigation({ timeout: 30000 }), designer.click('button[type=submit]')]);
        const link = await designer.getAttribute('#viewer-link', 'href');
        await customer.goto(link, { timeout: 30000 });
        await listener.goto(link, { timeout: 30000 });
        console.log(`quiet designer ${await audioTracks(designer)} customer ${await audioTracks(customer)}`);

        // PC voice turned on after the customer arrived: the customer's page
        // joins the room by itself.
        await designer.goto(url, { timeout: 30000 });
        const opened = Date.now();
        await customer.waitForFunction(() => !document.getElementById('voice').hidden, null,
            { timeout: 30000, polling: 100 });
        const joinedAfter = ((Date.now() - opened) / 1000).toFixed(1);
        const listenAsked = await Promise.all([designer, customer, listener].map(joinIn));
        const said = (asked) => (asked ? 'shown' : 'hidden');
        console.log(`room joined after ${joinedAfter} s listen button designer ${said(listenAsked[0])} ` +
            `customer ${said(listenAsked[1])}`);
        await report('designer', designer);
        await report('customer', customer);
        await report('listener', listener);

        await customer.click('#voice-mic');
        await designer.waitForTimeout(1500);
        const [, mutedDb] = await hears(designer);
        const [customerHz] = await hears(customer);
        console.log(`muted designer hears ${mutedDb} dB customer hears ${customerHz} Hz`);
    } catch (e) {
        console.log(`failed: ${e.message.split('\n')[0]}`);
        failed = true;
    } finally {
        await Promise.all(browsers.map((b) => b.close()));
    }
    process.exit(failed ? 1 : 0);
})().catch((e) => {
    console.log(`browser failed: ${e.message}`);
    process.exit(1);
});
