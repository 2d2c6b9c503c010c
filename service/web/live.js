// The live pages' player. With data-webrtc (the service runs Janus beside
// the ingest) it asks the service for a ticket to the stream's Janus
// mountpoint (the pins stay with the service's gate, which adds them) and
// plays it over WebRTC with Janus' own client: the picture arrives within a
// fraction of a second. While the stream is not live it waits, asking again
// every two seconds. When WebRTC cannot start (Janus down, no connection)
// or breaks off, it plays the HLS stream named by data-src with hls.js (or
// the browser's own HLS support), and tries WebRTC again every few seconds,
// going back to it as soon as it plays. When the session has PC voice, the
// page joins its audio room: the other side is heard after one tap, and the
// microphone is asked for only when this side wants to talk. The picture
// can be pinched larger and shown full screen.
(function () {
    'use strict';
    // The designer's page: the customer's link, copied in one click. A link
    // is spent once its session ends: the page asks every few seconds and
    // shows the next one as soon as there is one; "换一个链接" ends the
    // shown link at once and shows a new one.
    var share = document.getElementById('share');
    var copy = document.getElementById('copy-link');
    if (share && copy) {
        var viewerLink = document.getElementById('viewer-link');
        var renewing = false;
        var showLink = function (reply) {
            if (!reply || !reply.link || reply.link === copy.getAttribute('data-link')) return;
            viewerLink.href = reply.link;
            viewerLink.textContent = reply.link;
            copy.setAttribute('data-link', reply.link);
            copy.textContent = '复制链接';
            document.getElementById('viewer-qr').outerHTML = reply.qr;
        };
        var askLink = function (renew) {
            var form = new URLSearchParams();
            form.set('ds', share.getAttribute('data-ds'));
            form.set('csrf', share.getAttribute('data-csrf'));
            form.set('renew', renew ? '1' : '');
            return fetch('/live/link', { method: 'POST', body: form, credentials: 'same-origin', cache: 'no-store' })
                .then(function (reply) { return reply.ok ? reply.json() : null; });
        };
        var refresh = function () {
            if (renewing) return;
            askLink(false).then(showLink, function () {});
        };
        refresh();
        setInterval(refresh, 5000);
        copy.addEventListener('click', function () {
            navigator.clipboard.writeText(copy.getAttribute('data-link')).then(function () {
                copy.textContent = '已复制';
            }, function () {
                window.getSelection().selectAllChildren(viewerLink);
                copy.textContent = '请按 Ctrl+C 复制';
            });
        });
        var renewButton = document.getElementById('new-link');
        renewButton.addEventListener('click', function () {
            renewing = true;
            renewButton.disabled = true;
            askLink(true).then(function (reply) {
                showLink(reply);
                renewButton.textContent = reply ? '已换新链接，旧链接已失效' : '换一个链接';
            }, function () {}).then(function () {
                renewing = false;
                renewButton.disabled = false;
                setTimeout(function () { renewButton.textContent = '换一个链接'; }, 4000);
            });
        });
    }
    var video = document.getElementById('live');
    var status = document.getElementById('live-status');
    var mode = document.getElementById('live-mode');
    if (!video || !status) return;
    var view = document.getElementById('view');
    var stage = document.getElementById('stage');
    var source = video.getAttribute('data-src');
    var ticketAddress = video.getAttribute('data-webrtc');
    var hls = null;
    var janus = null;
    var asking = false;
    var webrtcTimer = null;
    var disconnectTimer = null;
    var retryTimer = null;
    var roomTimer = null;

    // The customer's one status line, from a fixed set; how the picture
    // travels goes to the details line (showMode) only.
    var WAITING = '等待设计师开始';
    var CONNECTING = '正在连接…';
    var LIVE = '直播中';
    var UNSTABLE = '网络不稳，正在重连…';
    var ENDED = '直播已结束';
    var SPENT = '链接已失效，请向设计师索取新的链接';
    var played = false;
    var spent = false;  // the link opens nothing any more: nothing is tried again
    var hlsWatch = null;

    function show(text) {
        status.textContent = text;
    }

    function showMode(text) {
        if (mode) mode.textContent = text;
    }

    // --- HLS ---------------------------------------------------------------------

    function stopHls() {
        clearInterval(hlsWatch);
        hlsWatch = null;
        if (hls) {
            hls.destroy();
            hls = null;
        }
        if (video.getAttribute('src')) {
            video.removeAttribute('src');
            video.load();
        }
    }

    // HLS could not play. The service answers 401 or 404 for a stream that
    // is not live for this link: not yet, or no longer once it has played;
    // 403 for a link that opens nothing; anything else is the network.
    function retryHls(code) {
        stopHls();
        if (code === 403) return linkSpent(SPENT);
        if (code === 401 || code === 404) {
            show(played ? ENDED : WAITING);
        } else {
            show(UNSTABLE);
        }
        setTimeout(startHls, 3000);
    }

    // hls.js (a quarter of a megabyte) is fetched only when the page falls
    // back to HLS, and only where it can play (Media Source Extensions).
    var hlsLoading = false;

    // The HLS playlist of an ended session stays readable for a while, and
    // players retry for longer: while HLS plays, the ticket tells within a
    // few seconds that the session ended.
    function watchHls() {
        clearInterval(hlsWatch);
        hlsWatch = setInterval(function () {
            if (janus || asking) return;
            askTicket().then(function (reply) {
                if (!janus && hlsWatch) notPlayable(reply.status);
            }, function () {});
        }, 4000);
    }

    function startHls() {
        if (janus || spent) return;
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
        if (hls || video.getAttribute('src') || (hlsLoading && !window.Hls)) return;
        if (window.Hls && window.Hls.isSupported()) {
            // No worker: the page's policy allows scripts from the service only.
            hls = new window.Hls({ enableWorker: false });
            hls.on(window.Hls.Events.ERROR, function (event, data) {
                if (data.fatal) retryHls(data.response && data.response.code);
            });
            hls.loadSource(source);
            hls.attachMedia(video);
            if (ticketAddress) watchHls();
        } else if (video.canPlayType('application/vnd.apple.mpegurl')) {
            video.src = source;
            if (ticketAddress) watchHls();
        } else {
            show('此浏览器无法播放直播。');
        }
    }

    // --- WebRTC through Janus ------------------------------------------------------

    function stopWebrtc() {
        clearTimeout(webrtcTimer);
        clearTimeout(disconnectTimer);
        stopVoice();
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

    function later(delay) {
        clearTimeout(retryTimer);
        retryTimer = setTimeout(tryWebrtc, delay);
    }

    // WebRTC could not start or broke off: HLS meanwhile, WebRTC again soon.
    function fallBack(reason) {
        // A picture that was playing is being replaced: say so until it is.
        if (played && status.textContent === LIVE) show(UNSTABLE);
        stopWebrtc();
        showMode(reason + '，已改用普通直播（延迟较高）。');
        startHls();
        later(5000);
    }

    // The stream is not live: not yet, or no longer. Nothing is played
    // (a finished session's last segments are not live), and the page asks
    // again every two seconds, so that the picture comes with the
    // designer's first keyframe.
    function notLive() {
        stopWebrtc();
        stopHls();
        show(played ? ENDED : WAITING);
        showMode('');
        later(2000);
    }

    // The link's session is over (ENDED), or the designer replaced the link
    // (SPENT): only a new link from the designer opens the stream again.
    function linkSpent(text) {
        spent = true;
        clearTimeout(retryTimer);
        stopWebrtc();
        stopHls();
        show(text);
        showMode('');
    }

    function watch(ticket) {
        var handle = null;
        var session = new window.Janus({
            server: '/janus',
            token: ticket.token,
            success: function () {
                if (janus !== session) return;
                session.attach({
                    plugin: 'janus.plugin.streaming',
                    success: function (h) {
                        handle = h;
                        handle.send({ message: { request: 'watch', id: ticket.mountpoint } });
                    },
                    error: function () {
                        if (janus === session) fallBack('实时通道不可用');
                    },
                    onmessage: function (message, jsep) {
                        if (janus !== session) return;
                        if (message.result && message.result.status === 'stopped') {
                            // The mountpoint went: the stream ended, most
                            // likely; the next ticket tells.
                            stopWebrtc();
                            tryWebrtc();
                        } else if (message.error) {
                            fallBack('实时通道不可用');
                        } else if (jsep) {
                            handle.createAnswer({
                                jsep: jsep,
                                tracks: [{ type: 'data' }],
                                success: function (answer) {
                                    handle.send({ message: { request: 'start' }, jsep: answer });
                                },
                                error: function () {
                                    if (janus === session) fallBack('实时通道不可用');
                                }
                            });
                        }
                    },
                    // A brief 'disconnected' (a phone between networks) is
                    // waited out; a failed connection is given up at once.
                    webrtcState: function (on) {
                        if (!on && janus === session) fallBack('实时连接中断');
                    },
                    iceState: function (state) {
                        if (janus !== session) return;
                        clearTimeout(disconnectTimer);
                        if (state === 'failed') {
                            fallBack('实时连接中断');
                        } else if (state === 'disconnected') {
                            disconnectTimer = setTimeout(function () { fallBack('实时连接中断'); }, 4000);
                        }
                    },
                    onremotetrack: function (track, mid, on) {
                        if (janus !== session || !on || track.kind !== 'video') return;
                        stopHls();
                        window.Janus.attachMediaStream(video, new MediaStream([track]));
                    }
                });
                if (ticket.room) {
                    joinVoice(session, ticket.room);
                } else {
                    awaitRoom(session);
                }
            },
            error: function () {
                if (janus === session) fallBack('实时通道不可用');
            }
        });
        janus = session;
        // No picture within a few seconds: HLS instead.
        webrtcTimer = setTimeout(function () { fallBack('实时通道没有画面'); }, 8000);
    }

    // What a ticket's answer says when there is nothing to play: not live
    // (404), this link's session over (410) or the link replaced (403).
    // Acts on it; false for any other answer.
    function notPlayable(code) {
        if (code === 404) notLive();
        else if (code === 410) linkSpent(ENDED);
        else if (code === 403) linkSpent(SPENT);
        else return false;
        return true;
    }

    // The stream's ticket: 404 while the stream is not live, 429 when asked
    // too often, 503 while it is live without Janus.
    function askTicket() {
        return fetch(ticketAddress, { credentials: 'same-origin', cache: 'no-store' });
    }

    function tryWebrtc() {
        if (janus || asking || spent) return;
        asking = true;
        askTicket()
            .then(function (reply) {
                asking = false;
                if (notPlayable(reply.status)) return;
                if (reply.status === 429) return later(3000);
                if (!reply.ok) throw new Error('no relay');
                return reply.json().then(function (ticket) {
                    window.Janus.init({
                        debug: false,
                        callback: function () {
                            if (!window.Janus.isWebrtcSupported()) {
                                fallBack('此浏览器不支持实时直播');
                            } else if (!janus) {
                                watch(ticket);
                            }
                        }
                    });
                });
            })
            .catch(function () {
                asking = false;
                fallBack('实时通道不可用');
            });
    }

    // --- PC voice: the session's Janus audio room --------------------------------

    var voiceBox = document.getElementById('voice');
    var voiceState = document.getElementById('voice-state');
    var voiceAudio = document.getElementById('voice-audio');
    var listenButton = document.getElementById('voice-listen');
    var micButton = document.getElementById('voice-mic');
    var micWhy = document.getElementById('voice-why');
    var micLevel = document.getElementById('voice-level');
    var voice = null;  // the room joined on the current Janus session

    // A room may be opened after this page arrived (the designer turns PC
    // voice on): the ticket is asked again every few seconds until it has one.
    function awaitRoom(session) {
        roomTimer = setTimeout(function () {
            askTicket()
                .then(function (reply) { return reply.ok ? reply.json() : {}; })
                .then(function (ticket) {
                    if (janus !== session) return;
                    if (ticket.room) {
                        joinVoice(session, ticket.room);
                    } else {
                        awaitRoom(session);
                    }
                }, function () {
                    if (janus === session) awaitRoom(session);
                });
        }, 3000);
    }

    function stopVoice() {
        clearTimeout(roomTimer);
        if (!voice) return;
        if (voice.mic) voice.mic.stop();
        clearInterval(voice.meter);
        if (voice.context) voice.context.close();
        voice = null;
        voiceAudio.srcObject = null;
        voiceBox.hidden = true;
        listenButton.hidden = true;
        micButton.hidden = true;
        micButton.disabled = false;
        micButton.textContent = '我要说话';
        micButton.setAttribute('aria-pressed', 'false');
        micLevel.hidden = true;
        micWhy.hidden = true;
    }

    function listening() {
        if (!voice) return;
        listenButton.hidden = true;
        micButton.hidden = false;
        if (!voice.mic) {
            micWhy.hidden = false;
            voiceState.textContent = '正在收听，麦克风未开启';
        }
    }

    function setMuted(v, muted) {
        v.muted = muted;
        v.handle.send({ message: { request: 'configure', muted: muted } });
        micButton.textContent = muted ? '取消静音' : '静音';
        micButton.setAttribute('aria-pressed', muted ? 'true' : 'false');
        voiceState.textContent = muted ? '语音已接通，麦克风已静音' : '语音已接通，麦克风开启';
    }

    // The microphone's level on the meter, a tenth of a second at a time.
    function meter(v) {
        var analyser = v.context.createAnalyser();
        analyser.fftSize = 1024;
        v.context.createMediaStreamSource(new MediaStream([v.mic])).connect(analyser);
        var samples = new Float32Array(analyser.fftSize);
        micLevel.hidden = false;
        v.meter = setInterval(function () {
            analyser.getFloatTimeDomainData(samples);
            var peak = 0;
            for (var i = 0; i < samples.length; i++) peak = Math.max(peak, Math.abs(samples[i]));
            micLevel.value = v.muted ? 0 : peak;
        }, 100);
    }

    function joinVoice(session, room) {
        var v = { handle: null, offered: false, context: new AudioContext(), mic: null, muted: true, meter: null };
        voice = v;
        voiceBox.hidden = false;
        voiceState.textContent = '正在连接语音…';
        session.attach({
            plugin: 'janus.plugin.audiobridge',
            success: function (h) {
                v.handle = h;
                h.send({ message: { request: 'join', room: room } });
            },
            error: function () {
                if (voice === v) voiceState.textContent = '语音不可用';
            },
            onmessage: function (message, jsep) {
                if (voice !== v) return;
                if (message.audiobridge === 'joined' && !v.offered) {
                    v.offered = true;
                    // Until this side talks it sends silence, muted in the
                    // room: listening needs no microphone, and one is put
                    // in its place later without a new negotiation.
                    var silence = v.context.createMediaStreamDestination().stream.getAudioTracks()[0];
                    v.handle.createOffer({
                        tracks: [{ type: 'audio', capture: silence, recv: true }],
                        success: function (offer) {
                            v.handle.send({ message: { request: 'configure', muted: true }, jsep: offer });
                        },
                        error: function () { voiceState.textContent = '语音不可用'; }
                    });
                }
                if (jsep) v.handle.handleRemoteJsep({ jsep: jsep });
            },
            onremotetrack: function (track, mid, on) {
                if (voice !== v || !on || track.kind !== 'audio') return;
                voiceAudio.srcObject = new MediaStream([track]);
                // Heard at once where the browser lets a page play sound,
                // else after one tap. A play cut short by the next track's
                // arrival is no refusal.
                voiceAudio.play().then(listening, function (error) {
                    if (error.name !== 'NotAllowedError' || voice !== v) return;
                    voiceState.textContent = '语音已接通';
                    listenButton.hidden = false;
                });
            }
        });
    }

    // The tap a phone waits for before it plays sound.
    listenButton.addEventListener('click', function () {
        if (voice) voice.context.resume();
        video.play().catch(function () {});
        voiceAudio.play().then(listening, function () { voiceState.textContent = '无法播放声音'; });
    });

    // The microphone is asked for only now; refused (or not there, as in
    // some in-app browsers), the page goes on listening. Once it is on, the
    // same button mutes and unmutes it.
    micButton.addEventListener('click', function () {
        var v = voice;
        if (!v || !v.handle) return;
        if (v.mic) {
            setMuted(v, !v.muted);
            return;
        }
        var refused = function () {
            if (voice !== v) return;
            micButton.disabled = false;
            voiceState.textContent = '无法使用麦克风，仍可收听。如需说话，请在浏览器设置中允许本页使用麦克风。';
        };
        if (!navigator.mediaDevices || !navigator.mediaDevices.getUserMedia) {
            refused();
            return;
        }
        micButton.disabled = true;
        v.context.resume();
        navigator.mediaDevices.getUserMedia({ audio: true }).then(function (stream) {
            var track = stream.getAudioTracks()[0];
            if (voice !== v) {
                track.stop();
                return;
            }
            v.handle.replaceTracks({
                tracks: [{ type: 'audio', capture: track }],
                success: function () {
                    if (voice !== v) return;
                    v.mic = track;
                    micButton.disabled = false;
                    micWhy.hidden = true;
                    setMuted(v, false);
                    meter(v);
                },
                error: function () {
                    track.stop();
                    refused();
                }
            });
        }, refused);
    });

    // --- Full screen, landscape and pinch zoom --------------------------------------

    var fullButton = document.getElementById('fullscreen');
    // A phone turned sideways shows the customer's page like full screen.
    var sideways = document.body.classList.contains('watch') && window.matchMedia
        ? window.matchMedia('(orientation: landscape) and (max-height: 600px)') : null;
    var zoom = { scale: 1, x: 0, y: 0 };

    function fullscreenElement() {
        return document.fullscreenElement || document.webkitFullscreenElement;
    }

    // The picture scaled by `scale` (1 to 4) and moved by x, y, kept
    // covering the stage.
    function zoomTo(scale, x, y) {
        var w = stage.clientWidth;
        var h = stage.clientHeight;
        zoom.scale = Math.min(4, Math.max(1, scale));
        zoom.x = Math.min(0, Math.max(w - w * zoom.scale, x));
        zoom.y = Math.min(0, Math.max(h - h * zoom.scale, y));
        video.style.transform = zoom.scale === 1 ? ''
            : 'translate(' + zoom.x + 'px,' + zoom.y + 'px) scale(' + zoom.scale + ')';
        // Zoomed, a finger moves the picture, not the page.
        stage.style.touchAction = zoom.scale === 1 ? '' : 'none';
    }

    function layout() {
        var full = !!fullscreenElement();
        document.documentElement.classList.toggle('full', full || !!(sideways && sideways.matches));
        fullButton.textContent = full ? '退出全屏' : '全屏';
        if (!full && screen.orientation && screen.orientation.unlock) {
            try { screen.orientation.unlock(); } catch (e) { /* not locked */ }
        }
        zoomTo(1, 0, 0);  // the stage changed size
    }

    fullButton.addEventListener('click', function () {
        if (fullscreenElement()) {
            (document.exitFullscreen || document.webkitExitFullscreen).call(document);
            return;
        }
        var enter = view.requestFullscreen || view.webkitRequestFullscreen;
        if (!enter) {
            // iPhone: only the video itself goes full screen.
            if (video.webkitEnterFullscreen) video.webkitEnterFullscreen();
            return;
        }
        var lock = function () {
            if (screen.orientation && screen.orientation.lock) screen.orientation.lock('landscape').catch(function () {});
        };
        var entering = enter.call(view);
        if (entering && entering.then) {
            entering.then(lock, function () {});
        } else {
            lock();
        }
    });
    document.addEventListener('fullscreenchange', layout);
    document.addEventListener('webkitfullscreenchange', layout);
    if (sideways) {
        if (sideways.addEventListener) {
            sideways.addEventListener('change', layout);
        } else {
            sideways.addListener(layout);
        }
    }
    layout();

    // Two fingers zoom about their middle, one moves a zoomed picture, a
    // double tap zooms in twice or back out, and a tap in full screen hides
    // or shows the panel over the picture.
    var gesture = null;
    var lastTap = 0;

    function at(touch) {
        var r = stage.getBoundingClientRect();
        return { x: touch.clientX - r.left, y: touch.clientY - r.top };
    }

    stage.addEventListener('touchstart', function (e) {
        var t = e.touches;
        if (t.length === 2) {
            var a = at(t[0]);
            var b = at(t[1]);
            gesture = {
                pinch: true,
                distance: Math.max(1, Math.hypot(a.x - b.x, a.y - b.y)),
                scale: zoom.scale,
                // The picture's point under the fingers' middle stays there.
                px: ((a.x + b.x) / 2 - zoom.x) / zoom.scale,
                py: ((a.y + b.y) / 2 - zoom.y) / zoom.scale
            };
        } else if (t.length === 1) {
            var p = at(t[0]);
            gesture = { pinch: false, x: p.x, y: p.y, zx: zoom.x, zy: zoom.y, moved: false };
        }
    }, { passive: true });

    stage.addEventListener('touchmove', function (e) {
        var t = e.touches;
        if (!gesture) return;
        if (gesture.pinch && t.length === 2) {
            var a = at(t[0]);
            var b = at(t[1]);
            var scale = Math.min(4, Math.max(1, gesture.scale * Math.hypot(a.x - b.x, a.y - b.y) / gesture.distance));
            zoomTo(scale, (a.x + b.x) / 2 - gesture.px * scale, (a.y + b.y) / 2 - gesture.py * scale);
        } else if (!gesture.pinch && t.length === 1) {
            var p = at(t[0]);
            if (Math.abs(p.x - gesture.x) + Math.abs(p.y - gesture.y) > 10) gesture.moved = true;
            if (zoom.scale > 1) zoomTo(zoom.scale, gesture.zx + p.x - gesture.x, gesture.zy + p.y - gesture.y);
        }
    }, { passive: true });

    stage.addEventListener('touchend', function (e) {
        if (!gesture || e.touches.length > 0) {
            if (gesture && gesture.pinch) gesture = null;  // one finger left after a pinch: done
            return;
        }
        if (!gesture.pinch && !gesture.moved) {
            var now = Date.now();
            if (now - lastTap < 300) {
                lastTap = 0;
                // The first tap of the two showed or hid the panel: undone.
                if (document.documentElement.classList.contains('full')) view.classList.toggle('quiet');
                if (zoom.scale > 1) {
                    zoomTo(1, 0, 0);
                } else {
                    zoomTo(2, -gesture.x, -gesture.y);
                }
            } else {
                lastTap = now;
                if (document.documentElement.classList.contains('full')) view.classList.toggle('quiet');
            }
        }
        gesture = null;
    });

    // --- Start -----------------------------------------------------------------------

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
        if (!hls && !janus && video.getAttribute('src')) setTimeout(function () { video.src = source; }, 3000);
    });
    if (ticketAddress && window.Janus && window.RTCPeerConnection) {
        tryWebrtc();
    } else {
        startHls();
    }
})();
