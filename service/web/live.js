// The live pages' player. With data-webrtc (the service runs Janus beside
// the ingest) it first asks the service for a ticket to the stream's Janus
// mountpoint (the pins stay with the service's gate, which adds them) and
// plays it over WebRTC with Janus' own client: the picture
// arrives within a fraction of a second. When that cannot start (no relay
// yet, Janus down, no connection), or breaks off, it plays the HLS stream
// named by data-src with hls.js (or the browser's own HLS support), says
// so, and tries WebRTC again every few seconds, going back to it as soon as
// it plays. It keeps trying while the
// designer has not started streaming yet. When the session has PC voice, the
// page also joins its audio room: the microphone goes to the other side, the
// other side's voice plays here, with the microphone's state, a mute button
// and a level meter.
(function () {
    'use strict';
    // The designer's page: the customer's link copied in one click.
    var copy = document.getElementById('copy-link');
    if (copy) {
        copy.addEventListener('click', function () {
            navigator.clipboard.writeText(copy.getAttribute('data-link')).then(function () {
                copy.textContent = '已复制';
            }, function () {
                window.getSelection().selectAllChildren(document.getElementById('viewer-link'));
                copy.textContent = '请按 Ctrl+C 复制';
            });
        });
    }
    var video = document.getElementById('live');
    var status = document.getElementById('live-status');
    var mode = document.getElementById('live-mode');
    if (!video || !status) return;
    var source = video.getAttribute('data-src');
    var ticketAddress = video.getAttribute('data-webrtc');
    var voiceBox = document.getElementById('voice');
    var hls = null;
    var janus = null;
    var webrtcTimer = null;
    var disconnectTimer = null;
    var retryTimer = null;
    var voiceJoined = false;

    // The customer's one status line, from a fixed set; how the picture
    // travels goes to the details line (showMode) only.
    var WAITING = '等待设计师开始';
    var CONNECTING = '正在连接…';
    var LIVE = '直播中';
    var UNSTABLE = '网络不稳，正在重连…';
    var ENDED = '直播已结束';
    var played = false;

    function show(text) {
        status.textContent = text;
    }

    function showMode(text) {
        if (mode) mode.textContent = text;
    }

    // --- HLS ---------------------------------------------------------------------

    function stopHls() {
        if (hls) {
            hls.destroy();
            hls = null;
        }
    }

    // HLS could not play. The service answers 403 or 404 for a stream that
    // is not live: not yet, or no longer once it has played; anything else
    // is the network.
    function retryHls(code) {
        stopHls();
        if (code === 403 || code === 404) {
            show(played ? ENDED : WAITING);
        } else {
            show(UNSTABLE);
        }
        setTimeout(startHls, 3000);
    }

    // hls.js (a quarter of a megabyte) is fetched only when the page falls
    // back to HLS, and only where it can play (Media Source Extensions).
    var hlsLoading = false;

    function startHls() {
        if (janus) return;
        if (!window.Hls && window.MediaSource && !hlsLoading) {
            hlsLoading = true;
            var script = document.createElement('script');
            script.src = '/static/hls.min.js';
            script.onload = startHls;
            script.onerror = function () {
                hlsLoading = false;
                retryHls();
            };
            document.head.appendChild(script);
            return;
        }
        if (hls || (hlsLoading && !window.Hls)) return;
        if (window.Hls && window.Hls.isSupported()) {
            // No worker: the page's policy allows scripts from the service only.
            hls = new window.Hls({ enableWorker: false });
            hls.on(window.Hls.Events.ERROR, function (event, data) {
                if (data.fatal) retryHls(data.response && data.response.code);
            });
            hls.loadSource(source);
            hls.attachMedia(video);
        } else if (video.canPlayType('application/vnd.apple.mpegurl')) {
            video.src = source;
        } else {
            show('此浏览器无法播放直播。');
        }
    }

    // --- WebRTC through Janus ------------------------------------------------------

    function stopWebrtc() {
        clearTimeout(webrtcTimer);
        clearTimeout(disconnectTimer);
        voiceJoined = false;
        voiceBox.hidden = true;
        // A stream object left on the video would hide whatever HLS plays.
        if (video.srcObject) {
            video.srcObject.getTracks().forEach(function (track) { track.stop(); });
            video.srcObject = null;
        }
        if (janus) {
            var session = janus;
            janus = null;
            session.destroy({ notifyDestroyed: false });
        }
    }

    // WebRTC could not start or broke off: HLS meanwhile, WebRTC again later.
    function fallBack(reason) {
        // A picture that was playing is being replaced: say so until it is.
        if (played && status.textContent === LIVE) show(UNSTABLE);
        stopWebrtc();
        showMode(reason + '，已改用普通直播（延迟较高）。');
        if (!hls) startHls();
        clearTimeout(retryTimer);
        retryTimer = setTimeout(tryWebrtc, 5000);
    }

    function watch(ticket) {
        var handle = null;
        var session = new window.Janus({
            server: '/janus',
            token: ticket.token,
            success: function () {
                if (ticket.room && !voiceJoined) joinVoice(session, ticket);
                session.attach({
                    plugin: 'janus.plugin.streaming',
                    success: function (h) {
                        handle = h;
                        handle.send({ message: { request: 'watch', id: ticket.mountpoint } });
                    },
                    error: function () { fallBack('实时通道不可用'); },
                    onmessage: function (message, jsep) {
                        // 'stopped': the stream's mountpoint went (it ended).
                        if (message.error || (message.result && message.result.status === 'stopped')) {
                            fallBack('实时通道不可用');
                        } else if (jsep) {
                            handle.createAnswer({
                                jsep: jsep,
                                tracks: [{ type: 'data' }],
                                success: function (answer) {
                                    handle.send({ message: { request: 'start' }, jsep: answer });
                                },
                                error: function () { fallBack('实时通道不可用'); }
                            });
                        }
                    },
                    // A brief 'disconnected' (a phone between networks) is
                    // waited out; a failed connection is given up at once.
                    webrtcState: function (on) {
                        if (!on) fallBack('实时连接中断');
                    },
                    iceState: function (state) {
                        clearTimeout(disconnectTimer);
                        if (state === 'failed') {
                            fallBack('实时连接中断');
                        } else if (state === 'disconnected') {
                            disconnectTimer = setTimeout(function () { fallBack('实时连接中断'); }, 4000);
                        }
                    },
                    onremotetrack: function (track, mid, on) {
                        if (!on || track.kind !== 'video') return;
                        stopHls();
                        window.Janus.attachMediaStream(video, new MediaStream([track]));
                    }
                });
            },
            error: function () { fallBack('实时通道不可用'); }
        });
        janus = session;
        // No picture within a few seconds: HLS instead.
        webrtcTimer = setTimeout(function () { fallBack('实时通道没有画面'); }, 8000);
    }

    // --- PC voice: the session's Janus audio room --------------------------------

    // The microphone's level on the meter, a tenth of a second at a time.
    function meter(track, isMuted) {
        var level = document.getElementById('voice-level');
        var context = new AudioContext();
        var analyser = context.createAnalyser();
        analyser.fftSize = 1024;
        context.createMediaStreamSource(new MediaStream([track])).connect(analyser);
        var samples = new Float32Array(analyser.fftSize);
        setInterval(function () {
            analyser.getFloatTimeDomainData(samples);
            var peak = 0;
            for (var i = 0; i < samples.length; i++) peak = Math.max(peak, Math.abs(samples[i]));
            level.value = isMuted() ? 0 : peak;
        }, 100);
    }

    function joinVoice(session, ticket) {
        var state = document.getElementById('voice-state');
        var audio = document.getElementById('voice-audio');
        var button = document.getElementById('voice-mute');
        var handle = null;
        var offered = false;
        var muted = false;
        voiceJoined = true;
        voiceBox.hidden = false;
        button.disabled = true;
        session.attach({
            plugin: 'janus.plugin.audiobridge',
            success: function (h) {
                handle = h;
                handle.send({ message: { request: 'join', room: ticket.room } });
            },
            error: function () { state.textContent = '语音不可用'; },
            onmessage: function (message, jsep) {
                if (message.audiobridge === 'joined' && !offered) {
                    offered = true;
                    handle.createOffer({
                        tracks: [{ type: 'audio', capture: true, recv: true }],
                        success: function (offer) {
                            handle.send({ message: { request: 'configure', muted: false }, jsep: offer });
                        },
                        error: function () { state.textContent = '无法使用麦克风，请允许本页使用麦克风后刷新'; }
                    });
                }
                if (jsep) handle.handleRemoteJsep({ jsep: jsep });
            },
            onlocaltrack: function (track, on) {
                if (on && track.kind === 'audio') meter(track, function () { return muted; });
            },
            onremotetrack: function (track, mid, on) {
                if (!on || track.kind !== 'audio') return;
                audio.srcObject = new MediaStream([track]);
                button.disabled = false;
                state.textContent = '语音已接通，麦克风开启';
                // A browser may wait for a click before it plays sound. A
                // play cut short by the next track's arrival is no refusal.
                audio.play().catch(function (error) {
                    if (error.name !== 'NotAllowedError') return;
                    state.textContent = '点击页面任意处开始通话';
                    document.addEventListener('click', function () {
                        audio.play();
                        state.textContent = '语音已接通，麦克风开启';
                    }, { once: true });
                });
            }
        });
        button.addEventListener('click', function () {
            muted = !muted;
            handle.send({ message: { request: 'configure', muted: muted } });
            button.textContent = muted ? '取消静音' : '静音';
            state.textContent = muted ? '语音已接通，麦克风已静音' : '语音已接通，麦克风开启';
        });
    }

    function tryWebrtc() {
        if (janus) return;
        fetch(ticketAddress, { credentials: 'same-origin', cache: 'no-store' })
            .then(function (reply) {
                if (!reply.ok) throw new Error('no relay');
                return reply.json();
            })
            .then(function (ticket) {
                window.Janus.init({
                    debug: false,
                    callback: function () {
                        if (!window.Janus.isWebrtcSupported()) {
                            fallBack('此浏览器不支持实时直播');
                            return;
                        }
                        watch(ticket);
                    }
                });
            })
            .catch(function () { fallBack('实时通道不可用'); });
    }

    video.addEventListener('playing', function () {
        played = true;
        show(LIVE);
        // WebRTC counts as working once its picture plays.
        if (janus) {
            clearTimeout(webrtcTimer);
            showMode('实时直播（WebRTC）');
        }
    });
    video.addEventListener('waiting', function () { show(CONNECTING); });
    video.addEventListener('error', function () {
        if (!hls && !janus) setTimeout(function () { video.src = source; }, 3000);
    });
    if (ticketAddress && window.Janus && window.RTCPeerConnection) {
        tryWebrtc();
    } else {
        startHls();
    }
})();
