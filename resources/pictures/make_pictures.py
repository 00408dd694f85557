#!/usr/bin/env python3
"""Draws every picture of the installer, normal set and high-resolution set (twice the size),
with ImageMagick, and writes the resource script and the pictures' names for the program
(AutoUpdate/ui/picture_ids.h). The output is committed; run again after changing a picture:

    python3 resources/pictures/make_pictures.py

One calm look throughout: white surfaces, the product blue #1F55C2 and its lighter tints,
grey title-bar glyphs, and a shield with a disk platter as the product's mark."""

import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "png")
CJK = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc"
LATIN_BOLD = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"

BLUE = "#1F55C2"
BLUE_LIGHT = "#4683FF"
BLUE_PALE = "#EAF1FF"
GLYPH = "#5F6673"

# id: (normal id, high-resolution id, width, height, painter)
PICTURES = []


def picture(normal, high, width, height):
    def register(painter):
        PICTURES.append((normal, high, width, height, painter))
        return painter

    return register


def convert(args, path):
    subprocess.run(["convert", *args, "-strip", "-define", "png:exclude-chunks=date,time", "PNG32:" + path],
                   check=True)


def canvas(w, h, s, background="none"):
    return ["-size", f"{w * s}x{h * s}", f"xc:{background}"]


def mvg(s, commands):
    """Vector drawing in design units: the scale turns them into the set's pixels."""
    return ["-draw", f"scale {s},{s} " + " ".join(commands)]


def text(s, font, size, colour, x, y, words, gravity="NorthWest"):
    return ["-font", font, "-pointsize", str(size * s), "-fill", colour, "-gravity", gravity,
            "-annotate", f"+{x * s}+{y * s}", words]


def shield_mvg(x, y, size):
    """Shield with a disk platter, in a box of size units at (x, y)."""
    k = size / 72.0

    def p(px, py):
        return f"{x + px * k:.2f},{y + py * k:.2f}"

    shield = (f"path 'M {p(36, 5)} L {p(62, 14)} L {p(62, 35)} C {p(62, 52)} {p(51, 62)} {p(36, 68)} "
              f"C {p(21, 62)} {p(10, 52)} {p(10, 35)} L {p(10, 14)} Z'")
    cx, cy = x + 36 * k, y + 37 * k
    return [
        f"fill '{BLUE}' stroke none", shield,
        "fill '#FFFFFF' fill-opacity 0.16", f"path 'M {p(36, 5)} L {p(62, 14)} L {p(62, 35)} C {p(62, 52)} "
        f"{p(51, 62)} {p(36, 68)} Z'",
        "fill-opacity 1 fill '#FFFFFF'", f"circle {cx:.2f},{cy:.2f} {cx + 17 * k:.2f},{cy:.2f}",
        f"fill '{BLUE}'", f"circle {cx:.2f},{cy:.2f} {cx + 4.5 * k:.2f},{cy:.2f}",
        f"fill none stroke '{BLUE_LIGHT}' stroke-width {1.6 * k:.2f}",
        f"arc {cx - 11 * k:.2f},{cy - 11 * k:.2f} {cx + 11 * k:.2f},{cy + 11 * k:.2f} 200,290",
        f"stroke '{BLUE}' stroke-width {2.2 * k:.2f} stroke-linecap round",
        f"line {cx + 3 * k:.2f},{cy + 3 * k:.2f} {cx + 11 * k:.2f},{cy + 11 * k:.2f}",
    ]


# ---- page background and carousel ----

@picture(223, 264, 800, 500)
def page_background(s):
    return canvas(800, 500, s, "white") + mvg(s, [
        "fill '#F2F6FF' stroke none", "rectangle 0,0 800,300",
        "fill '#FFFFFF'", "ellipse 400,330 620,110 0,360",
        f"fill '{BLUE_PALE}' fill-opacity 0.9", "circle 760,-10 900,-10",
        "fill '#E1EBFF' fill-opacity 0.7", "circle 40,40 150,40",
        "fill '#DCE7FF' fill-opacity 0.5", "circle 700,470 760,470",
        "fill '#F2F6FF' fill-opacity 1", "circle 90,470 125,470",
    ])


def slide(s, top, bottom, illustration):
    return canvas(800, 500, s, "white") + [
        "(", "-size", f"{280 * s}x{720 * s}", f"gradient:{top}-{bottom}", "-rotate", "-90", ")",
        "-geometry", f"+{40 * s}+{110 * s}", "-compose", "over", "-composite",
        "(", "-size", f"{800 * s}x{500 * s}", "xc:black", "-fill", "white",
        "-draw", f"roundrectangle {40 * s},{110 * s} {759 * s},{389 * s} {14 * s},{14 * s}", ")",
        "-alpha", "off", "-compose", "copy_opacity", "-composite", "-compose", "over",
        "-background", "white", "-alpha", "remove",
    ] + mvg(s, [
        "fill '#FFFFFF' fill-opacity 0.08 stroke none", "circle 700,150 790,150", "circle 120,400 220,400",
    ] + illustration)


def card(x, y, w, h, r=8, opacity=0.95):
    return [f"fill '#FFFFFF' fill-opacity {opacity} stroke none", f"roundrectangle {x},{y} {x + w},{y + h} {r},{r}"]


@picture(224, 272, 800, 500)
def slide_steps(s):
    art = []
    for i, (label_y) in enumerate([215, 265, 315]):
        x = 470 + i * 22
        art += card(x, label_y, 220, 40, 8, 0.96 - i * 0.08)
        art += [f"fill '{BLUE}' fill-opacity 1", f"circle {x + 22},{label_y + 20} {x + 34},{label_y + 20}",
                "fill '#C9D8F7'", f"roundrectangle {x + 46},{label_y + 12} {x + 180 - i * 30},{label_y + 19} 3,3",
                "fill '#E3EBFA'", f"roundrectangle {x + 46},{label_y + 24} {x + 130 - i * 20},{label_y + 29} 2,2"]
    art += ["fill '#FFFFFF' fill-opacity 1", "circle 120,280 160,280", f"fill none stroke '{BLUE}' stroke-width 4",
            "line 120,280 120,257", "line 120,280 137,290", "stroke-width 3", "circle 120,280 150,280",
            "stroke '#FFFFFF' stroke-width 2 fill none", "arc 62,222 178,338 200,340"]
    digits = []
    for i, x in enumerate([492, 514, 536]):
        digits += text(s, LATIN_BOLD, 13, "white", x - 4, [226, 276, 326][i], str(i + 1))
    return slide(s, "#2F6BE0", BLUE, art) + digits


@picture(225, 273, 800, 500)
def slide_files(s):
    art = []
    kinds = [("#FF8A3D", "DOC"), ("#2FB67C", "JPG"), ("#8C5CF5", "MP4"), ("#F2B632", "ZIP"), ("#FF5C7A", "MP3"),
             ("#1FB5D6", "PDF")]
    labels = []
    for i, (colour, label) in enumerate(kinds):
        col, row = i % 3, i // 3
        x, y = 470 + col * 92, 200 + row * 92
        art += card(x, y, 70, 80, 8, 0.97)
        art += [f"fill '{colour}' fill-opacity 1", f"roundrectangle {x + 12},{y + 14} {x + 58},{y + 44} 5,5",
                "fill '#DCE5F5'", f"roundrectangle {x + 12},{y + 54} {x + 58},{y + 59} 2,2",
                f"roundrectangle {x + 12},{y + 64} {x + 44},{y + 69} 2,2"]
        labels += text(s, LATIN_BOLD, 10, "white", x + 19, y + 22, label)
    art += ["fill '#FFFFFF' fill-opacity 0.9 stroke none", "roundrectangle 80,240 300,320 10,10",
            f"fill '{BLUE}'", "roundrectangle 96,262 280,270 4,4", "fill '#C9D8F7'",
            "roundrectangle 96,282 230,288 3,3", "roundrectangle 96,298 200,304 3,3"]
    return slide(s, "#3A63E6", "#2249B8", art) + labels


@picture(226, 274, 800, 500)
def slide_devices(s):
    art = card(470, 215, 140, 95, 10) + [
        f"fill '{BLUE_PALE}' fill-opacity 1", "roundrectangle 482,228 598,282 6,6",
        f"fill '{BLUE}'", "circle 540,255 556,255", "fill '#FFFFFF'", "circle 540,255 544,255",
        "fill '#C9D8F7'", "roundrectangle 482,292 560,298 3,3", f"fill '{BLUE_LIGHT}'", "circle 588,295 592,295",
    ]
    art += card(630, 225, 52, 85, 8) + [f"fill '{BLUE}' fill-opacity 1", "roundrectangle 642,212 670,228 3,3",
                                        "fill '#C9D8F7'", "roundrectangle 642,240 670,290 4,4"]
    art += card(700, 245, 46, 62, 6) + ["fill '#F2B632' fill-opacity 1",
                                        "polygon 700,245 716,245 700,261", f"fill '{BLUE}'",
                                        "roundrectangle 710,258 738,296 3,3"]
    art += ["fill '#FFFFFF' fill-opacity 0.92 stroke none", "roundrectangle 90,250 270,330 8,8",
            f"fill '{BLUE}'", "roundrectangle 100,260 260,318 4,4", "fill '#FFFFFF' fill-opacity 0.92",
            "polygon 70,338 290,338 276,348 84,348", "fill '#FFFFFF' fill-opacity 0.35",
            "polygon 110,310 160,270 190,292 230,262 250,310"]
    sd = text(s, LATIN_BOLD, 11, "white", 714, 268, "SD")
    return slide(s, "#2A74E0", "#1F4FB0", art) + sd


def caption(s, w, h, words):
    return canvas(w, h, s) + ["-font", CJK, "-pointsize", str(24 * s), "-fill", "white", "-gravity", "West",
                              "-annotate", "+0+0", words]


@picture(321, 322, 538, 31)
def caption_steps(s):
    return caption(s, 538, 31, "快速恢复仅需三步，最快三分钟找到数据")


@picture(323, 324, 352, 29)
def caption_files(s):
    return caption(s, 352, 29, "支持1000+文件类型的恢复")


@picture(325, 326, 608, 31)
def caption_devices(s):
    return caption(s, 608, 31, "支持各种设备，本地磁盘，移动设备，SD卡等")


# ---- product mark ----

@picture(228, 268, 72, 72)
def logo_large(s):
    return canvas(72, 72, s) + mvg(s, shield_mvg(0, 0, 72))


@picture(319, 320, 32, 32)
def logo_small(s):
    return canvas(32, 32, s) + mvg(s, shield_mvg(0, 0, 32))


@picture(255, 316, 20, 20)
def window_icon(s):
    return canvas(20, 20, s) + mvg(s, shield_mvg(-0.5, 0, 21))


@picture(317, 318, 119, 19)
def word_mark(s):
    return canvas(119, 19, s) + ["-font", LATIN_BOLD, "-pointsize", str(17 * s), "-fill", BLUE, "-gravity",
                                 "West", "-annotate", "+0+0", "Savrana"]


# ---- marks ----

@picture(227, 276, 14, 14)
def warning_mark(s):
    return canvas(14, 14, s) + mvg(s, ["fill '#2593ED' stroke none", "circle 7,7 7,0.6", "fill white",
                                       "roundrectangle 6.1,3 7.9,8.4 0.9,0.9", "circle 7,10.6 7,9.6"])


@picture(238, 260, 100, 100)
def done_mark(s):
    return canvas(100, 100, s) + mvg(s, [
        f"fill '{BLUE_PALE}' stroke none", "circle 50,50 50,2", "fill '#D3E1FF'", "circle 50,50 50,12",
        f"fill '{BLUE}'", "circle 50,50 50,20",
        "fill none stroke white stroke-width 6 stroke-linecap round stroke-linejoin round",
        "polyline 36,51 46,61 65,40",
    ])


@picture(251, 261, 16, 16)
def hint_mark(s):
    return canvas(16, 16, s) + mvg(s, ["fill '#F5A524' stroke none", "circle 8,8 8,0.8", "fill white",
                                       "roundrectangle 7.05,3.6 8.95,9.4 0.9,0.9", "circle 8,11.9 8,10.8"])


# ---- title-bar buttons: transparent at rest, a soft tile under the mouse ----

def title_button(s, glyph, tile, glyph_colour):
    commands = []
    if tile:
        commands += [f"fill '{tile}' stroke none", "rectangle 0,0 48,48"]
    commands += [f"fill none stroke '{glyph_colour}' stroke-width 1.6 stroke-linecap round"] + glyph
    return canvas(48, 48, s) + mvg(s, commands)


MINIMISE = ["line 18,24.5 30,24.5"]
CLOSE = ["line 18.5,18.5 29.5,29.5", "line 29.5,18.5 18.5,29.5"]


@picture(229, 271, 48, 48)
def minimise_normal(s):
    return title_button(s, MINIMISE, None, GLYPH)


@picture(237, 269, 48, 48)
def minimise_pressed(s):
    return title_button(s, MINIMISE, "#D5DBE5", "#2B303A")


@picture(236, 270, 48, 48)
def minimise_hover(s):
    return title_button(s, MINIMISE, "#E8ECF2", "#2B303A")


@picture(230, 267, 48, 48)
def close_normal(s):
    return title_button(s, CLOSE, None, GLYPH)


@picture(234, 265, 48, 48)
def close_pressed(s):
    return title_button(s, CLOSE, "#C42B1C", "#FFFFFF")


@picture(233, 266, 48, 48)
def close_hover(s):
    return title_button(s, CLOSE, "#E81123", "#FFFFFF")


# ---- browse button: a folder ----

def folder(s, body, tab):
    return canvas(24, 24, s) + mvg(s, [
        f"fill '{tab}' stroke none", "roundrectangle 3,5 11,10 1.5,1.5",
        f"fill '{body}'", "roundrectangle 3,7.5 21,19 2,2",
        "fill '#FFFFFF' fill-opacity 0.35", "roundrectangle 3,10 21,11.2 0.5,0.5",
    ])


@picture(222, 262, 24, 24)
def browse_normal(s):
    return folder(s, BLUE_LIGHT, BLUE)


@picture(220, 263, 24, 24)
def browse_pressed(s):
    return folder(s, BLUE, "#173F92")


def make_icon():
    sizes = [16, 20, 32, 48, 256]
    parts = []
    for size in sizes:
        path = os.path.join(OUT, f"icon-{size}.png")
        convert(canvas(size, size, 1) + mvg(1, shield_mvg(0, 0, size)), path)
        parts.append(path)
    subprocess.run(["convert", *parts, os.path.join(HERE, "AutoUpdate.ico")], check=True)
    for path in parts:
        os.remove(path)


def write_rc():
    lines = ["// Generated by make_pictures.py: the installer's PNG pictures and its icon.", ""]
    lines.append('128 ICON "pictures/AutoUpdate.ico"')
    for normal, high, *_ in sorted(PICTURES):
        lines.append(f'{normal} PNG "pictures/png/{normal}.png"')
        lines.append(f'{high} PNG "pictures/png/{high}.png"')
    with open(os.path.join(HERE, "..", "pictures.rc"), "w", encoding="ascii") as rc:
        rc.write("\n".join(lines) + "\n")


def write_ids():
    """The pictures' names for the program: each painter's name, with its two resource ids."""
    lines = ["// Generated by resources/pictures/make_pictures.py: the installer's pictures by name, each",
             "// with its normal and its high-resolution resource id (PictureId picks one).",
             "#pragma once", "", "#include <windows.h>", "", "struct PicturePair {", "    UINT normal;",
             "    UINT high;", "};", "", "namespace pictures {"]
    for normal, high, _width, _height, painter in sorted(PICTURES):
        name = "k" + "".join(word.capitalize() for word in painter.__name__.split("_"))
        lines.append(f"constexpr PicturePair {name}{{{normal}, {high}}};")
    lines.append("}  // namespace pictures")
    path = os.path.join(HERE, "..", "..", "AutoUpdate", "ui", "picture_ids.h")
    with open(path, "w", encoding="ascii") as header:
        header.write("\n".join(lines) + "\n")


def main():
    os.makedirs(OUT, exist_ok=True)
    for normal, high, width, height, painter in PICTURES:
        for ident, s in ((normal, 1), (high, 2)):
            path = os.path.join(OUT, f"{ident}.png")
            convert(painter(s), path)
            got = subprocess.run(["identify", "-format", "%w %h", path], check=True, capture_output=True,
                                 text=True).stdout.split()
            if [int(v) for v in got] != [width * s, height * s]:
                sys.exit(f"{ident}.png is {got}, expected {width * s}x{height * s}")
    make_icon()
    write_rc()
    write_ids()


if __name__ == "__main__":
    main()
