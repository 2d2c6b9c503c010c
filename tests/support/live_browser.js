// Headless Chromium as the live pages' tests and benchmark start it, through
// playwright-core: autoplay without a click, and loopback ICE candidates,
// which Chromium offers only when told to and a WebRTC run on one machine
// needs. `extraArgs` adds switches (fake microphones, say).
'use strict';

function launchLiveBrowser(playwrightDir, chromiumPath, extraArgs = []) {
    const { chromium } = require(playwrightDir);
    return chromium.launch({
        executablePath: chromiumPath,
        args: ['--no-sandbox', '--disable-gpu', '--disable-dev-shm-usage', '--autoplay-policy=no-user-gesture-required',
            '--allow-loopback-in-peer-connection', ...extraArgs],
        timeout: 30000,
    });
}

module.exports = { launchLiveBrowser };
