// The live pages' player: plays the HLS stream named by the video element's
// data-src with hls.js (or the browser's own HLS support) and keeps trying
// while the designer has not started streaming yet.
(function () {
    'use strict';
    var video = document.getElementById('live');
    var status = document.getElementById('live-status');
    if (!video || !status) return;
    var source = video.getAttribute('data-src');
    var player = null;

    function show(text) {
        status.textContent = text;
    }

    function retry() {
        if (player) {
            player.destroy();
            player = null;
        }
        show('等待设计师开始直播…');
        setTimeout(start, 3000);
    }

    function start() {
        if (window.Hls && window.Hls.isSupported()) {
            // No worker: the page's policy allows scripts from the service only.
            player = new window.Hls({ enableWorker: false });
            player.on(window.Hls.Events.ERROR, function (event, data) {
                if (data.fatal) retry();
            });
            player.loadSource(source);
            player.attachMedia(video);
        } else if (video.canPlayType('application/vnd.apple.mpegurl')) {
            video.src = source;
        } else {
            show('此浏览器无法播放直播。');
        }
    }

    video.addEventListener('playing', function () { show('直播中'); });
    video.addEventListener('waiting', function () { show('正在缓冲…'); });
    video.addEventListener('error', function () {
        if (!player) setTimeout(function () { video.src = source; }, 3000);
    });
    start();
})();
