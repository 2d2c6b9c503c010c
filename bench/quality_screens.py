#!/usr/bin/python3
# Paints one of the designer screens that bench/quality.sh encodes, frame by
# frame, as raw 1920x1080 BGRA on stdout (what the engine captures):
#   quality_screens.py plan|ui|render SECONDS FPS
# Everything is drawn from a fixed seed, and the motion depends only on the
# time, so a shorter clip is the start of a longer one.
import math
import sys

import numpy as np
from PIL import Image, ImageDraw, ImageFont

W, H = 1920, 1080
ZH_FONT = "/usr/share/fonts/truetype/wqy/wqy-zenhei.ttc"
SANS_FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
MONO_FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf"

_fonts = {}


def font(path, size):
    key = (path, size)
    if key not in _fonts:
        _fonts[key] = ImageFont.truetype(path, size)
    return _fonts[key]


def ease(x):
    """0..1 -> 0..1 with a gentle start and stop, like a hand on a mouse."""
    x = min(max(x, 0.0), 1.0)
    return x * x * (3 - 2 * x)


def keyframes(t, keys):
    """Piecewise eased interpolation of (time, value...) rows; loops over the last time."""
    period = keys[-1][0]
    t = t % period
    for a, b in zip(keys, keys[1:]):
        if a[0] <= t <= b[0]:
            f = ease((t - a[0]) / (b[0] - a[0])) if b[0] > a[0] else 1.0
            return tuple(av + (bv - av) * f for av, bv in zip(a[1:], b[1:]))
    return tuple(keys[-1][1:])


def app_chrome(draw, title, rng_seed):
    """Toolbar, side panels and status bar of a desktop design tool."""
    rng = np.random.default_rng(rng_seed)
    draw.rectangle([0, 0, W, 34], fill=(45, 48, 54))
    draw.text((12, 9), title, font=font(ZH_FONT, 14), fill=(230, 230, 230))
    menus = ["文件", "编辑", "视图", "绘图", "标注", "材质", "渲染", "帮助"]
    for i, m in enumerate(menus):
        draw.text((300 + i * 58, 9), m, font=font(ZH_FONT, 13), fill=(210, 210, 210))
    draw.rectangle([0, 34, W, 74], fill=(236, 237, 240))
    for i in range(22):
        x = 10 + i * 40
        draw.rounded_rectangle([x, 40, x + 30, 68], 4, outline=(170, 172, 178), fill=(250, 250, 252))
        draw.line([x + 8, 54, x + 22, 54], fill=(70, 90, 140), width=2)
        if i % 3 == 0:
            draw.line([x + 15, 46, x + 15, 62], fill=(70, 90, 140), width=2)
    # left: layers tree
    draw.rectangle([0, 74, 240, H - 26], fill=(246, 246, 248))
    draw.line([240, 74, 240, H - 26], fill=(190, 190, 196))
    layers = ["墙体", "门窗", "家具", "尺寸标注", "文字", "灯具", "地面材质", "吊顶", "水电点位", "软装"]
    for i in range(34):
        name = layers[i % len(layers)] + ("" if i < len(layers) else f" {i // len(layers) + 1}")
        y = 84 + i * 24
        draw.rectangle([14, y + 4, 26, y + 16], outline=(120, 120, 130), fill=(255, 255, 255))
        if rng.random() < 0.7:
            draw.line([16, y + 10, 20, y + 14, 25, y + 6], fill=(40, 120, 60), width=2)
        draw.text((34, y + 3), name, font=font(ZH_FONT, 12), fill=(40, 40, 46))
    # right: properties
    draw.rectangle([W - 300, 74, W, H - 26], fill=(246, 246, 248))
    draw.line([W - 300, 74, W - 300, H - 26], fill=(190, 190, 196))
    props = ["名称", "宽度", "深度", "高度", "材质", "颜色", "离地", "旋转", "图层", "备注"]
    for i in range(30):
        y = 84 + i * 28
        draw.text((W - 288, y + 5), props[i % len(props)], font=font(ZH_FONT, 12), fill=(70, 70, 76))
        draw.rectangle([W - 200, y + 2, W - 12, y + 22], outline=(200, 200, 206), fill=(255, 255, 255))
        draw.text((W - 194, y + 5), f"{int(rng.integers(100, 4800))} mm", font=font(SANS_FONT, 11), fill=(20, 20, 20))
    draw.rectangle([0, H - 26, W, H], fill=(228, 229, 233))
    draw.text((10, H - 20), "就绪  图层: 墙体  捕捉: 端点 中点 交点", font=font(ZH_FONT, 12), fill=(60, 60, 66))


# ---------------------------------------------------------------- floor plan
ROOMS = ["客厅", "餐厅", "主卧", "次卧", "书房", "厨房", "卫生间", "阳台", "衣帽间", "玄关", "储藏室", "儿童房"]
ITEMS = ["沙发", "茶几", "电视柜", "餐桌", "双人床", "衣柜", "书桌", "马桶", "洗手台", "淋浴", "冰箱", "灶台", "鞋柜", "地柜"]


def plan_model():
    """A flat of rooms in millimetres: walls, doors, furniture, dimensions, labels."""
    rng = np.random.default_rng(7)
    rooms, items = [], []
    cols, rows = 7, 5
    x_edges = np.cumsum([0] + [int(rng.integers(26, 44)) * 100 for _ in range(cols)])
    y_edges = np.cumsum([0] + [int(rng.integers(24, 40)) * 100 for _ in range(rows)])
    for r in range(rows):
        for c in range(cols):
            x0, x1, y0, y1 = x_edges[c], x_edges[c + 1], y_edges[r], y_edges[r + 1]
            name = ROOMS[(r * cols + c) % len(ROOMS)]
            rooms.append((x0, y0, x1, y1, name))
            for k in range(int(rng.integers(4, 8))):
                w = int(rng.integers(5, 16)) * 100
                d = int(rng.integers(4, 10)) * 100
                fx = x0 + int(rng.integers(200, max(300, x1 - x0 - w - 200)))
                fy = y0 + int(rng.integers(500, max(600, y1 - y0 - d - 200)))
                items.append((fx, fy, min(fx + w, x1 - 150), min(fy + d, y1 - 150), ITEMS[int(rng.integers(len(ITEMS)))]))
    return x_edges, y_edges, rooms, items


PLAN = None


def paint_plan(t):
    global PLAN
    if PLAN is None:
        PLAN = plan_model()
    x_edges, y_edges, rooms, items = PLAN
    img = Image.new("RGB", (W, H), (255, 255, 255))
    draw = ImageDraw.Draw(img)
    # camera: (centre x mm, centre y mm, pixels per mm); holds, pans and zooms
    cx, cy, zoom = keyframes(t, [
        (0.0, 9000, 7000, 0.100),
        (1.5, 9000, 7000, 0.100),
        (3.0, 15000, 9500, 0.100),   # a quick pan right and down
        (5.5, 15000, 9500, 0.100),
        (7.5, 15000, 9500, 0.118),   # zoom in (labels 12 -> 13 px)
        (8.5, 15000, 9500, 0.118),
        (11.0, 11000, 12000, 0.106),  # pan left while zooming out a little
        (12.5, 11000, 12000, 0.092),  # zoom out (labels 11 px)
        (14.0, 11000, 12000, 0.092),
        (16.0, 21000, 5000, 0.092),  # long pan
        (18.0, 19000, 6000, 0.092),
        (20.5, 9000, 7000, 0.100),   # back home
        (22.0, 9000, 7000, 0.100),
    ])
    vx0, vy0, vx1, vy1 = 241, 75, W - 301, H - 27  # drawing viewport

    def sx(x):
        return vx0 + (vx1 - vx0) / 2 + (x - cx) * zoom

    def sy(y):
        return vy0 + (vy1 - vy0) / 2 + (y - cy) * zoom

    label_px = int(round(12 * zoom / 0.100))
    label_px = min(max(label_px, 11), 13)
    lf = font(ZH_FONT, label_px)
    nf = font(SANS_FONT, max(label_px - 2, 9))
    # 600 mm grid
    g0x = int((cx - 12000) // 600) * 600
    g0y = int((cy - 8000) // 600) * 600
    for gx in range(g0x, g0x + 26000, 600):
        draw.line([sx(gx), vy0, sx(gx), vy1], fill=(235, 238, 244))
    for gy in range(g0y, g0y + 18000, 600):
        draw.line([vx0, sy(gy), vx1, sy(gy)], fill=(235, 238, 244))
    # floor finish: 300 mm tiles in the wet rooms
    for (x0, y0, x1, y1, name) in rooms:
        if name not in ("厨房", "卫生间", "阳台", "玄关"):
            continue
        if sx(x1) < vx0 or sx(x0) > vx1 or sy(y1) < vy0 or sy(y0) > vy1:
            continue
        for gx in range(x0 + 300, x1, 300):
            draw.line([sx(gx), sy(y0 + 120), sx(gx), sy(y1 - 120)], fill=(180, 190, 200))
        for gy in range(y0 + 300, y1, 300):
            draw.line([sx(x0 + 120), sy(gy), sx(x1 - 120), sy(gy)], fill=(180, 190, 200))
    # furniture: thin outlines with a name and size
    for (x0, y0, x1, y1, name) in items:
        draw.rectangle([sx(x0), sy(y0), sx(x1), sy(y1)], outline=(90, 110, 150), fill=(255, 255, 255))
        draw.line([sx(x0), sy(y0), sx(x1), sy(y1)], fill=(200, 208, 225))
        draw.text((sx(x0) + 3, sy(y0) + 2), name, font=lf, fill=(40, 60, 110))
        draw.text((sx(x0) + 3, sy(y0) + 3 + label_px), f"{x1 - x0}×{y1 - y0}", font=nf, fill=(90, 90, 90))
    # walls: double lines 240 mm thick, door gaps with swing arcs
    for (x0, y0, x1, y1, name) in rooms:
        for (ax, ay, bx, by) in ((x0, y0, x1, y0), (x0, y0, x0, y1)):
            if ay == by:
                draw.line([sx(ax), sy(ay - 120), sx(bx), sy(by - 120)], fill=(20, 20, 20))
                draw.line([sx(ax), sy(ay + 120), sx(bx), sy(by + 120)], fill=(20, 20, 20))
            else:
                draw.line([sx(ax - 120), sy(ay), sx(bx - 120), sy(by)], fill=(20, 20, 20))
                draw.line([sx(ax + 120), sy(ay), sx(bx + 120), sy(by)], fill=(20, 20, 20))
        d0 = x0 + 600
        draw.rectangle([sx(d0), sy(y0 - 120), sx(d0 + 900), sy(y0 + 120)], fill=(255, 255, 255))
        draw.arc([sx(d0 - 900), sy(y0 - 900), sx(d0 + 900), sy(y0 + 900)], 0, 90, fill=(120, 120, 120))
        draw.line([sx(d0), sy(y0), sx(d0), sy(y0 + 900)], fill=(120, 120, 120))
        area = (x1 - x0) * (y1 - y0) / 1e6
        mx, my = sx((x0 + x1) / 2), sy((y0 + y1) / 2)
        draw.text((mx - 2 * label_px, my - label_px), name, font=lf, fill=(0, 0, 0))
        draw.text((mx - 2 * label_px, my + 2), f"{area:.2f} m²", font=nf, fill=(60, 60, 60))
    # dimension chains above and left of the flat, and inside each room
    for edges, horizontal in ((x_edges, True), (y_edges, False)):
        for a, b in zip(edges, edges[1:]):
            if horizontal:
                y = y_edges[0] - 900
                draw.line([sx(a), sy(y), sx(b), sy(y)], fill=(200, 40, 40))
                for e in (a, b):
                    draw.line([sx(e), sy(y) - 5, sx(e), sy(y) + 5], fill=(200, 40, 40))
                    draw.line([sx(e) - 4, sy(y) + 4, sx(e) + 4, sy(y) - 4], fill=(200, 40, 40))
                draw.text(((sx(a) + sx(b)) / 2 - 14, sy(y) - label_px - 3), str(b - a), font=nf, fill=(200, 40, 40))
            else:
                x = x_edges[0] - 900
                draw.line([sx(x), sy(a), sx(x), sy(b)], fill=(200, 40, 40))
                for e in (a, b):
                    draw.line([sx(x) - 5, sy(e), sx(x) + 5, sy(e)], fill=(200, 40, 40))
                draw.text((sx(x) + 4, (sy(a) + sy(b)) / 2), str(b - a), font=nf, fill=(200, 40, 40))
    for (x0, y0, x1, y1, name) in rooms:
        y = y1 - 450
        draw.line([sx(x0 + 150), sy(y), sx(x1 - 150), sy(y)], fill=(60, 140, 60))
        draw.text(((sx(x0) + sx(x1)) / 2 - 12, sy(y) - label_px - 1), f"净宽 {x1 - x0 - 240}", font=lf, fill=(60, 140, 60))
    app_chrome(draw, "平面布置图 - 3号楼 1单元 1802.plan", 11)
    return img


# ---------------------------------------------------------------- document/UI
DOC = None


def doc_page():
    rng = np.random.default_rng(3)
    page = Image.new("RGB", (1100, 9000), (255, 255, 255))
    d = ImageDraw.Draw(page)
    words_zh = "客户 确认 方案 材质 墙面 乳胶漆 地板 实木 复合 吊顶 石膏板 灯带 预算 工期 验收 水电 改造 瓷砖 铺贴 橱柜 台面 石英石 五金 收口 踢脚线 窗帘 软装 搭配 色卡 样板".split()
    words_en = "the layout walnut oak matte gloss tile grout ceiling lighting budget schedule cabinet drawer handle finish sample swatch paint primer plaster joinery".split()
    y = 30
    sec = 1
    while y < 8900:
        d.text((60, y), f"{sec}. 方案说明 / Design notes {sec}", font=font(ZH_FONT, 20), fill=(20, 30, 60))
        y += 40
        for _ in range(int(rng.integers(4, 9))):
            line = []
            width = 0
            while width < 900:
                w = words_zh[int(rng.integers(len(words_zh)))] if rng.random() < 0.6 else words_en[int(rng.integers(len(words_en)))]
                line.append(w)
                width += len(w) * (14 if ord(w[0]) > 127 else 8) + 6
            d.text((60, y), " ".join(line), font=font(ZH_FONT, 14), fill=(30, 30, 30))
            y += 22
        y += 10
        if rng.random() < 0.5:  # a price table
            for r in range(6):
                for c, wcol in enumerate((60, 360, 560, 760)):
                    d.rectangle([wcol, y, wcol + (300 if c == 0 else 200), y + 24], outline=(180, 180, 190),
                                fill=(242, 244, 248) if r == 0 else None)
                    txt = ["项目 Item", "数量", "单价", "合计"][c] if r == 0 else (
                        words_zh[int(rng.integers(len(words_zh)))] if c == 0 else f"{rng.integers(1, 9999):,}")
                    d.text((wcol + 6, y + 5), txt, font=font(ZH_FONT, 13), fill=(30, 30, 30))
                y += 24
            y += 16
        if rng.random() < 0.3:  # a block of product codes in a fixed layout
            d.rectangle([60, y, 1000, y + 90], fill=(246, 246, 246))
            for k in range(5):
                d.text((70, y + 6 + k * 16), f"W{rng.integers(100, 999)}  H{rng.integers(100, 2999)}  RAL {rng.integers(1000, 9999)}  #{rng.integers(0, 0xffffff):06x}",
                       font=font(MONO_FONT, 12), fill=(60, 60, 120))
            y += 104
        sec += 1
    return page


CURSOR = [(0, 0), (0, 17), (4, 13), (7, 20), (10, 19), (7, 12), (12, 12)]


def paint_ui(t):
    global DOC
    if DOC is None:
        DOC = doc_page()
    img = Image.new("RGB", (W, H), (255, 255, 255))
    draw = ImageDraw.Draw(img)
    app_chrome(draw, "方案说明书.doc - 文档", 5)
    draw.rectangle([241, 75, W - 301, H - 27], fill=(214, 216, 222))
    # scrolling: wheel notches (3 lines each) in bursts, then a smooth drag
    scroll, = keyframes(t, [(0.0, 0), (2.0, 0), (2.6, 180), (3.0, 180), (3.5, 360), (5.0, 360),
                            (8.0, 1500), (9.5, 1500), (10.0, 1320), (12.0, 1320), (16.0, 3000), (17.5, 3000),
                            (18.2, 3180), (19.0, 3180), (22.0, 0)])
    top = int(round(scroll))
    view_h = H - 27 - 75 - 20
    img.paste(DOC.crop((0, top, 1100, top + view_h)), (270, 85))
    # scrollbar
    draw.rectangle([W - 318, 75, W - 302, H - 27], fill=(236, 236, 238))
    thumb = 75 + int(top / 9000 * (H - 102))
    draw.rounded_rectangle([W - 315, thumb, W - 305, thumb + 100], 4, fill=(160, 160, 168))
    # a side comment column that stays put while the text moves
    for i in range(8):
        y = 120 + i * 110
        draw.rounded_rectangle([1390, y, 1600, y + 90], 6, outline=(230, 190, 80), fill=(255, 248, 220))
        draw.text((1400, y + 8), f"批注 {i + 1}: 与客户确认", font=font(ZH_FONT, 12), fill=(90, 70, 20))
        draw.text((1400, y + 28), "颜色是否改为浅灰?", font=font(ZH_FONT, 12), fill=(90, 70, 20))
    # pointer: wanders over the page and toolbar
    px, py = keyframes(t, [(0.0, 700, 500), (1.5, 900, 420), (3.0, 1100, 640), (4.0, 1450, 200), (6.0, 1460, 560),
                           (7.0, 600, 300), (9.0, 800, 900), (11.0, 200, 60), (12.5, 1500, 400), (15.0, 700, 500)])
    pts = [(px + a, py + b) for a, b in CURSOR]
    draw.polygon(pts, fill=(0, 0, 0), outline=(255, 255, 255))
    # a caret that blinks
    if int(t * 2) % 2 == 0:
        draw.line([600, 400, 600, 418], fill=(0, 0, 0), width=1)
    return img


# ---------------------------------------------------------------- rendering
SCENE = None


def value_noise(rng, h, w, scales):
    acc = np.zeros((h, w), np.float32)
    amp_total = 0.0
    for cell, amp in scales:
        small = rng.random((h // cell + 2, w // cell + 2)).astype(np.float32)
        big = Image.fromarray((small * 255).astype(np.uint8)).resize(((w // cell + 2) * cell, (h // cell + 2) * cell),
                                                                     Image.BICUBIC)
        acc += amp * np.asarray(big, np.float32)[:h, :w] / 255
        amp_total += amp
    return acc / amp_total


def render_scene():
    """A large still of an interior: textured floor, walls, shaded furniture and balls."""
    rng = np.random.default_rng(5)
    h, w = 1500, 2600
    yy, xx = np.mgrid[0:h, 0:w].astype(np.float32)
    img = np.zeros((h, w, 3), np.float32)
    # wall: plaster gradient with fine noise
    wall = 0.78 - 0.18 * (yy / h) + 0.05 * (value_noise(rng, h, w, [(64, 1), (16, 0.5), (4, 0.3)]) - 0.5)
    img[:] = wall[..., None] * np.array([1.0, 0.95, 0.88], np.float32)
    # floor: wooden planks in perspective-ish bands with grain
    floor = yy > 850
    grain = value_noise(rng, h, w, [(2, 0.6), (8, 0.3), (40, 0.4)])
    plank = ((xx + 37 * ((yy - 850) // 60)) // 230) % 5
    wood = (0.45 + 0.06 * plank + 0.25 * (grain - 0.5) + 0.04 * np.sin(xx / 9 + 6 * grain))
    wood *= 1 - 0.25 * (yy - 850) / (h - 850) * 0 + 0.15 * ((yy - 850) % 60 < 2)  # plank joints are darker
    wood_rgb = wood[..., None] * np.array([0.95, 0.68, 0.42], np.float32)
    img = np.where(floor[..., None], wood_rgb, img)
    # rug with a woven pattern
    rug = (xx > 700) & (xx < 1900) & (yy > 1050) & (yy < 1420)
    weave = 0.5 + 0.5 * np.sin(xx * 1.3) * np.sin(yy * 1.1)
    rug_rgb = (0.5 + 0.2 * weave + 0.3 * (grain - 0.5))[..., None] * np.array([0.55, 0.62, 0.7], np.float32)
    img = np.where(rug[..., None], rug_rgb, img)
    # sofa: shaded boxes with soft edges
    for (x0, y0, x1, y1, col) in ((800, 760, 1800, 1000, (0.35, 0.4, 0.5)), (800, 640, 1800, 800, (0.3, 0.35, 0.45)),
                                  (740, 700, 820, 1010, (0.32, 0.37, 0.47)), (1780, 700, 1860, 1010, (0.32, 0.37, 0.47))):
        m = (xx >= x0) & (xx < x1) & (yy >= y0) & (yy < y1)
        shade = 0.7 + 0.3 * (1 - (yy - y0) / (y1 - y0)) + 0.08 * (grain - 0.5)
        img = np.where(m[..., None], shade[..., None] * np.array(col, np.float32) * 1.4, img)
    # lit spheres (decor) with Lambert shading and a highlight
    for (cx0, cy0, r, col) in ((400, 1100, 120, (0.8, 0.3, 0.2)), (2200, 1150, 150, (0.2, 0.6, 0.4)),
                               (1300, 1200, 80, (0.9, 0.8, 0.3)), (2050, 500, 90, (0.7, 0.7, 0.75))):
        dx, dy = (xx - cx0) / r, (yy - cy0) / r
        d2 = dx * dx + dy * dy
        m = d2 < 1
        nz = np.sqrt(np.clip(1 - d2, 0, 1))
        lam = np.clip(-0.5 * dx - 0.6 * dy + 0.62 * nz, 0, 1)
        highlight = lam ** 30
        shaded = lam[..., None] * np.array(col, np.float32) + highlight[..., None] * 0.8 + 0.08
        img = np.where(m[..., None], shaded, img)
    # window light falling across everything
    light = np.exp(-((xx - 0.8 * yy - 600) / 500) ** 2) * 0.25
    img = img * (0.85 + light[..., None])
    # soft vignette
    img *= (1 - 0.25 * (((xx - w / 2) / w) ** 2 + ((yy - h / 2) / h) ** 2))[..., None]
    return Image.fromarray((np.clip(img, 0, 1) * 255).astype(np.uint8))


def paint_render(t):
    global SCENE
    if SCENE is None:
        SCENE = render_scene()
    # camera: a slow dolly and pan, sub-pixel every frame like a renderer's viewport
    z = 1.0 + 0.06 * (0.5 - 0.5 * math.cos(t / 25 * 2 * math.pi))
    ox = 250 + 180 * math.sin(t / 25 * math.pi)
    oy = 160 + 60 * math.sin(t / 12.5 * math.pi)
    view = SCENE.transform((W, H - 40), Image.AFFINE, (1 / z, 0, ox, 0, 1 / z, oy), resample=Image.BILINEAR)
    img = Image.new("RGB", (W, H), (40, 42, 46))
    img.paste(view, (0, 40))
    draw = ImageDraw.Draw(img)
    draw.text((12, 11), "渲染视图  相机 1  1920×1040  采样 256", font=font(ZH_FONT, 14), fill=(220, 220, 220))
    return img


def main():
    kind, secs, fps = sys.argv[1], float(sys.argv[2]), int(sys.argv[3])
    paint = {"plan": paint_plan, "ui": paint_ui, "render": paint_render}[kind]
    out = sys.stdout.buffer
    for n in range(int(round(secs * fps))):
        img = paint(n / fps)
        r, g, b = img.split()
        out.write(Image.merge("RGBA", (b, g, r, Image.new("L", (W, H), 255))).tobytes())


if __name__ == "__main__":
    main()
