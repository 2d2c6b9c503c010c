// PC voice between the designer's live voice page and the customer's viewer
// page, in two headless Chromium browsers whose fake microphones play
// different tones (WAV files). First the designer signs in on the page
// without PC voice: neither page may carry audio. Then the page with PC
// voice: both join the session's audio room, and each page's received audio
// must have the other side's tone as its strongest frequency. Prints:
//   quiet designer <audio tracks> customer <audio tracks>
//   designer hears <Hz> Hz <level> dB level <microphone peak> state <text>
//   customer hears <Hz> Hz <level> dB level <microphone peak> state <text>
//   muted designer hears <level> dB customer hears <Hz> Hz   (after the customer mutes)
//   node live_voice.js PLAYWRIGHT_CORE_DIR CHROMIUM LIVE_VOICE_URL PHONE PASSWORD DESIGNER_WAV CUSTOMER_WAV
'use strict';
const [playwrightDir, chromiumPath, url, phone, password, designerWav, customerWav] = process.argv.slice(2);
const { launchLiveBrowser } = require('../support/live_browser.js');

function launch(wav) {
    return launchLiveBrowser(playwrightDir, chromiumPath, ['--use-fake-device-for-media-stream',
        '--use-fake-ui-for-media-stream', `--use-file-for-fake-audio-capture=${wav}`]);
}

async function page(browser) {
    const p = await (await browser.newContext()).newPage();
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
    const [level, state] = await p.evaluate(() => [document.getElementById('voice-level').value,
        document.getElementById('voice-state').textContent]);
    console.log(`${name} hears ${hz} Hz ${db} dB level ${level.toFixed(2)} state ${state}`);
}

(async () => {
    const designerBrowser = await launch(designerWav);
    const customerBrowser = await launch(customerWav);
    let failed = false;
    try {
        const designer = await page(designerBrowser);
        const quietUrl = url.replace(/&dsvoice=1/, '');
        await designer.goto(quietUrl, { timeout: 30000 });
        await designer.fill('#phone', phone);
        await designer.fill('#password', password);
        await Promise.all([designer.waitForNavigation({ timeout: 30000 }), designer.click('button[type=submit]')]);
        const link = await designer.getAttribute('#viewer-link', 'href');
        const customer = await page(customerBrowser);
        await customer.goto(link, { timeout: 30000 });
        console.log(`quiet designer ${await audioTracks(designer)} customer ${await audioTracks(customer)}`);

        await designer.goto(url, { timeout: 30000 });
        await designer.waitForFunction(() => !document.getElementById('voice').hidden, null, { timeout: 30000 });
        await customer.reload({ timeout: 30000 });
        await report('designer', designer);
        await report('customer', customer);

        await customer.click('#voice-mute');
        await designer.waitForTimeout(1500);
        const [, mutedDb] = await hears(designer);
        const [customerHz] = await hears(customer);
        console.log(`muted designer hears ${mutedDb} dB customer hears ${customerHz} Hz`);
    } catch (e) {
        console.log(`failed: ${e.message.split('\n')[0]}`);
        failed = true;
    } finally {
        await designerBrowser.close();
        await customerBrowser.close();
    }
    process.exit(failed ? 1 : 0);
})().catch((e) => {
    console.log(`browser failed: ${e.message}`);
    process.exit(1);
});
