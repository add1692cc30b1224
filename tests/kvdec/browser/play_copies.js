// Plays kvdec's access copies in the system's Chromium, headless, from a
// page served on 127.0.0.1 by this process: for each copy, what the page
// reports (duration, size, whether it plays), the frame rate seen between
// presented frames, and the frame presented at a given time
// (requestVideoFrameCallback while playing: a paused headless Chromium
// presents nothing), drawn on a canvas and compared with kvdec's RGB
// picture of that frame.
//   node play_copies.js DIR TIME COPY... : one JSON line per copy on stdout.
// DIR holds the copies and kvdec's pictures: frame-NNNNNN.rgb, 8-bit RGB.
'use strict';
const fs = require('fs');
const http = require('http');
const path = require('path');
const puppeteer = require('puppeteer-core');

const [dir, atText, ...copies] = process.argv.slice(2);
const at = Number(atText);

const types = { '.mp4': 'video/mp4', '.webm': 'video/webm', '.html': 'text/html' };
const page = `<!doctype html><meta charset="utf-8"><title>copies</title>
<video id="v" muted playsinline></video><canvas id="c"></canvas>`;

// Files of DIR, with byte ranges as media elements ask for them.
function serve(request, response) {
    const name = decodeURIComponent(new URL(request.url, 'http://127.0.0.1').pathname).slice(1);
    if (name === '' || name === 'index.html') {
        response.writeHead(200, { 'Content-Type': 'text/html' });
        response.end(page);
        return;
    }
    const file = path.join(dir, path.basename(name));
    let size;
    try {
        size = fs.statSync(file).size;
    } catch {
        response.writeHead(404);
        response.end();
        return;
    }
    const type = types[path.extname(file)] || 'application/octet-stream';
    const range = /^bytes=(\d*)-(\d*)$/.exec(request.headers.range || '');
    if (!range) {
        response.writeHead(200, { 'Content-Type': type, 'Content-Length': size, 'Accept-Ranges': 'bytes' });
        fs.createReadStream(file).pipe(response);
        return;
    }
    const start = range[1] === '' ? Math.max(0, size - Number(range[2])) : Number(range[1]);
    const end = range[1] !== '' && range[2] !== '' ? Math.min(Number(range[2]), size - 1) : size - 1;
    response.writeHead(206, {
        'Content-Type': type,
        'Content-Length': end - start + 1,
        'Content-Range': `bytes ${start}-${end}/${size}`,
        'Accept-Ranges': 'bytes',
    });
    fs.createReadStream(file, { start, end }).pipe(response);
}

// In the page: plays `url` from the start and gives back its facts, the
// media times of the frames presented, and the first frame presented at or
// after `at` seconds as RGBA (base64).
async function playInPage(url, at) {
    const video = document.getElementById('v');
    const canPlay = video.canPlayType(url.endsWith('.mp4') ? 'video/mp4; codecs="avc1.64001f, mp4a.40.2"'
                                                           : 'video/webm; codecs="vp9, opus"');
    video.src = url;
    try {
        await new Promise((resolve, reject) => {
            video.onloadedmetadata = resolve;
            video.onerror = () => reject(new Error('media error ' + (video.error && video.error.code)));
        });
    } catch (e) {
        return { canPlay, error: String(e.message) };
    }
    const facts = { canPlay, duration: video.duration, width: video.videoWidth, height: video.videoHeight };
    const times = [];
    const taken = await new Promise((resolve) => {
        const onFrame = (now, meta) => {
            times.push(meta.mediaTime);
            if (meta.mediaTime + 1e-6 >= at) {
                const canvas = document.getElementById('c');
                canvas.width = meta.width;
                canvas.height = meta.height;
                const context = canvas.getContext('2d', { willReadFrequently: true });
                context.drawImage(video, 0, 0, meta.width, meta.height);
                const pixels = context.getImageData(0, 0, meta.width, meta.height).data;
                let text = '';
                for (let i = 0; i < pixels.length; i += 0x8000)
                    text += String.fromCharCode.apply(null, pixels.subarray(i, i + 0x8000));
                resolve({ mediaTime: meta.mediaTime, width: meta.width, height: meta.height, rgba: btoa(text) });
                return;
            }
            video.requestVideoFrameCallback(onFrame);
        };
        video.requestVideoFrameCallback(onFrame);
        video.onended = () => resolve(null);
        video.play().catch((e) => resolve({ error: String(e.message) }));
    });
    // The rest of the clip plays to its end, for more frame times.
    await new Promise((resolve) => {
        if (video.ended) return resolve();
        const more = (now, meta) => {
            times.push(meta.mediaTime);
            if (!video.ended) video.requestVideoFrameCallback(more);
        };
        video.requestVideoFrameCallback(more);
        video.onended = resolve;
    });
    return { ...facts, times, taken };
}

function psnr(rgba, rgb) {
    let sum = 0;
    const pixels = rgb.length / 3;
    for (let i = 0; i < pixels; ++i)
        for (let c = 0; c < 3; ++c) {
            const d = rgba[4 * i + c] - rgb[3 * i + c];
            sum += d * d;
        }
    const mse = sum / (pixels * 3);
    return mse === 0 ? Infinity : 10 * Math.log10((255 * 255) / mse);
}

async function main() {
    const server = http.createServer(serve);
    await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
    const base = `http://127.0.0.1:${server.address().port}/`;
    let browser;
    try {
        browser = await puppeteer.launch({
            executablePath: '/usr/bin/chromium',
            headless: true,
            args: ['--autoplay-policy=no-user-gesture-required', '--no-sandbox', '--disable-gpu',
                   '--no-first-run', '--disable-extensions'],
        });
        const tab = await browser.newPage();
        await tab.goto(base + 'index.html');
        for (const copy of copies) {
            const result = await tab.evaluate(playInPage, base + path.basename(copy), at);
            const out = { copy: path.basename(copy), canPlay: result.canPlay, error: result.error || null };
            if (!result.error) {
                out.duration = result.duration;
                out.width = result.width;
                out.height = result.height;
                // The frame rate: the commonest step between presented frames.
                const steps = {};
                for (let i = 1; i < result.times.length; ++i) {
                    const step = (result.times[i] - result.times[i - 1]).toFixed(4);
                    if (step > 0) steps[step] = (steps[step] || 0) + 1;
                }
                const common = Object.keys(steps).sort((a, b) => steps[b] - steps[a])[0];
                out.frameRate = common ? 1 / Number(common) : null;
                out.framesSeen = result.times.length;
                const taken = result.taken;
                if (taken && !taken.error) {
                    out.mediaTime = taken.mediaTime;
                    const rgba = Buffer.from(taken.rgba, 'base64');
                    // The presented frame against kvdec's picture of it and of its neighbours.
                    const frame = Math.round(taken.mediaTime * out.frameRate);
                    out.frame = frame;
                    out.psnr = {};
                    for (const k of [frame - 1, frame, frame + 1]) {
                        const name = path.join(dir, `frame-${String(k).padStart(6, '0')}.rgb`);
                        if (fs.existsSync(name)) out.psnr[k] = Number(psnr(rgba, fs.readFileSync(name)).toFixed(2));
                    }
                } else {
                    out.error = taken ? taken.error : 'the clip ended before the time';
                }
            }
            process.stdout.write(JSON.stringify(out) + '\n');
        }
    } finally {
        if (browser) await browser.close();
        server.close();
    }
}

main().catch((e) => {
    console.error(e);
    process.exit(1);
});
