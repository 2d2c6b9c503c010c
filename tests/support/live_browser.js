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

// Headless Chromium plays sound without a tap whatever its autoplay switch
// says; a phone does not. In `context`, a page's audio refuses to play, as a
// phone's would, until the page has had a click or a tap. (The page's own
// user-activation flag will not do: the tests' evaluate calls set it.)
function soundAfterTap(context) {
    return context.addInitScript(() => {
        let tapped = false;
        for (const type of ['click', 'touchend', 'keydown'])
            window.addEventListener(type, (e) => { if (e.isTrusted) tapped = true; }, true);
        const play = HTMLMediaElement.prototype.play;
        HTMLMediaElement.prototype.play = function () {
            if (this instanceof HTMLAudioElement && !tapped)
                return Promise.reject(new DOMException('play() needs a tap first', 'NotAllowedError'));
            return play.call(this);
        };
    });
}

module.exports = { launchLiveBrowser, soundAfterTap };
