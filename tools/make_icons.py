#!/usr/bin/env python3
"""Draws the runtime's own 16 x 16 icons and writes them as PNG files.

    tools/make_icons.py src/components/icons

Every icon is drawn here from simple shapes (no outside artwork), so the
pictures can be changed by editing this file and running it again; the PNG
files it writes are committed and installed with the runtime.  The file name
without ".png" is the icon's key in the shared image list.  Keys beginning
with "ovl_" are small marks in the lower right corner, meant to be drawn over
another icon ("folder.ovl_lock").
"""
import os
import struct
import sys
import zlib

N = 16


class Canvas:
    def __init__(self):
        self.px = [[(0, 0, 0, 0) for _ in range(N)] for _ in range(N)]

    def dot(self, x, y, c):
        if 0 <= x < N and 0 <= y < N:
            self.px[y][x] = c

    def rect(self, x0, y0, x1, y1, c):
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                self.dot(x, y, c)

    def box(self, x0, y0, x1, y1, line, fill=None):
        if fill:
            self.rect(x0, y0, x1, y1, fill)
        for x in range(x0, x1 + 1):
            self.dot(x, y0, line)
            self.dot(x, y1, line)
        for y in range(y0, y1 + 1):
            self.dot(x0, y, line)
            self.dot(x1, y, line)

    def line(self, x0, y0, x1, y1, c, w=1):
        dx, dy = abs(x1 - x0), -abs(y1 - y0)
        sx, sy = (1 if x0 < x1 else -1), (1 if y0 < y1 else -1)
        err = dx + dy
        while True:
            for ox in range(w):
                for oy in range(w):
                    self.dot(x0 + ox, y0 + oy, c)
            if x0 == x1 and y0 == y1:
                break
            e2 = 2 * err
            if e2 >= dy:
                err += dy
                x0 += sx
            if e2 <= dx:
                err += dx
                y0 += sy

    def disc(self, cx, cy, r, c):
        for y in range(N):
            for x in range(N):
                if (x + 0.5 - cx) ** 2 + (y + 0.5 - cy) ** 2 <= r * r:
                    self.dot(x, y, c)

    def oval(self, cx, cy, rx, ry, c):
        for y in range(N):
            for x in range(N):
                if ((x + 0.5 - cx) / rx) ** 2 + ((y + 0.5 - cy) / ry) ** 2 <= 1:
                    self.dot(x, y, c)

    def ring(self, cx, cy, r, c, w=1.0):
        for y in range(N):
            for x in range(N):
                d = ((x + 0.5 - cx) ** 2 + (y + 0.5 - cy) ** 2) ** 0.5
                if r - w <= d <= r:
                    self.dot(x, y, c)

    def poly(self, pts, c):
        for y in range(N):
            yc = y + 0.5
            xs = []
            for i in range(len(pts)):
                (x0, y0), (x1, y1) = pts[i], pts[(i + 1) % len(pts)]
                if (y0 <= yc < y1) or (y1 <= yc < y0):
                    xs.append(x0 + (yc - y0) * (x1 - x0) / (y1 - y0))
            xs.sort()
            for a, b in zip(xs[0::2], xs[1::2]):
                for x in range(N):
                    if a <= x + 0.5 <= b:
                        self.dot(x, y, c)

    def png(self):
        raw = b"".join(b"\x00" + b"".join(struct.pack("BBBB", *p) for p in row) for row in self.px)

        def chunk(tag, data):
            body = tag + data
            return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

        return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", N, N, 8, 6, 0, 0, 0)) +
                chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def rgb(h, a=255):
    return ((h >> 16) & 255, (h >> 8) & 255, h & 255, a)


INK = rgb(0x303030)
PAPER = rgb(0xFFFFFF)
GREY = rgb(0x9A9A9A)
LIGHT = rgb(0xD8D8D8)
YELLOW = rgb(0xF2C94C)
DYELLOW = rgb(0xB8860B)
BLUE = rgb(0x2F6FD0)
LBLUE = rgb(0xA9C8F0)
GREEN = rgb(0x2E9E44)
RED = rgb(0xD03030)
ORANGE = rgb(0xE8892B)
BROWN = rgb(0x8B5A2B)
SKIN = rgb(0xF0C8A0)

ICONS = {}


def icon(fn):
    ICONS[fn.__name__] = fn
    return fn


@icon
def none(c):
    pass


@icon
def folder(c):
    c.poly([(1, 4), (6, 4), (7, 5), (14, 5), (14, 13), (1, 13)], DYELLOW)
    c.rect(2, 6, 13, 12, YELLOW)


@icon
def folderopen(c):
    c.poly([(1, 3), (6, 3), (7, 4), (13, 4), (13, 6), (1, 6)], DYELLOW)
    c.rect(1, 6, 2, 13, DYELLOW)
    c.poly([(3, 7), (15, 7), (13, 13), (1, 13)], YELLOW)
    c.line(3, 7, 15, 7, DYELLOW)


def page(c, fill=PAPER):
    c.poly([(3, 1), (10, 1), (13, 4), (13, 15), (3, 15)], INK)
    c.poly([(4, 2), (9, 2), (12, 5), (12, 14), (4, 14)], fill)
    c.line(9, 2, 9, 5, INK)
    c.line(9, 5, 12, 5, INK)


@icon
def document(c):
    page(c)


@icon
def text(c):
    page(c)
    for y in (7, 9, 11, 13):
        c.line(5, y, 11 if y != 13 else 9, y, GREY)


@icon
def report(c):
    page(c)
    c.rect(5, 10, 6, 13, BLUE)
    c.rect(8, 8, 9, 13, GREEN)
    c.rect(10, 11, 11, 13, ORANGE)
    c.line(5, 7, 8, 7, GREY)


@icon
def form(c):
    c.box(1, 2, 14, 13, INK, PAPER)
    c.rect(2, 3, 13, 4, BLUE)
    c.box(3, 7, 12, 8, GREY)
    c.box(3, 10, 8, 11, GREY)


@icon
def program(c):
    form(c)
    c.disc(11.5, 11.5, 3.2, GREY)
    c.disc(11.5, 11.5, 1.2, PAPER)


@icon
def table(c):
    c.box(1, 2, 14, 13, INK, PAPER)
    c.rect(2, 3, 13, 5, LBLUE)
    for x in (5, 10):
        c.line(x, 3, x, 12, GREY)
    for y in (6, 9):
        c.line(2, y, 13, y, GREY)


@icon
def database(c):
    c.oval(8, 13, 6, 2.5, BLUE)
    c.rect(2, 4, 13, 13, BLUE)
    c.rect(3, 4, 12, 13, LBLUE)
    c.oval(8, 13, 5, 1.6, LBLUE)
    c.oval(8, 4, 6, 2.5, BLUE)
    c.oval(8, 4, 5, 1.5, rgb(0xD6E6FA))
    c.line(3, 9, 12, 9, BLUE)


@icon
def gear(c):
    for (x, y) in ((7, 1), (7, 12), (1, 7), (12, 7), (3, 3), (11, 3), (3, 11), (11, 11)):
        c.rect(x, y, x + 2 if x in (7,) or y in (7,) else x + 1, y + 2 if y in (7,) or x in (7,) else y + 1, GREY)
    c.disc(8, 8, 5, GREY)
    c.disc(8, 8, 2.2, (0, 0, 0, 0))


@icon
def check(c):
    c.line(2, 8, 6, 12, GREEN, 2)
    c.line(6, 12, 13, 3, GREEN, 2)


@icon
def cross(c):
    c.line(3, 3, 12, 12, RED, 2)
    c.line(12, 3, 3, 12, RED, 2)


@icon
def add(c):
    c.rect(7, 2, 8, 13, GREEN)
    c.rect(2, 7, 13, 8, GREEN)


@icon
def remove(c):
    c.rect(2, 7, 13, 8, RED)


@icon
def edit(c):
    c.line(3, 12, 12, 3, ORANGE, 2)
    c.line(2, 13, 3, 12, INK, 2)
    c.rect(12, 2, 13, 3, RED)


@icon
def save(c):
    c.box(1, 1, 14, 14, INK, BLUE)
    c.rect(4, 2, 11, 6, PAPER)
    c.rect(9, 3, 10, 5, INK)
    c.rect(3, 9, 12, 13, LIGHT)


@icon
def printer(c):
    c.rect(4, 1, 11, 6, PAPER)
    c.box(4, 1, 11, 6, INK)
    c.box(1, 6, 14, 11, INK, GREY)
    c.rect(4, 10, 11, 14, PAPER)
    c.box(4, 10, 11, 14, INK)
    c.dot(12, 8, GREEN)


@icon
def search(c):
    c.ring(6, 6, 4.6, INK, 1.6)
    c.disc(6, 6, 3.0, LBLUE)
    c.line(9, 9, 13, 13, BROWN, 2)


@icon
def lock(c):
    c.ring(8, 6, 4.2, GREY, 1.6)
    c.rect(2, 7, 13, 14, DYELLOW)
    c.rect(3, 8, 12, 13, YELLOW)
    c.rect(7, 9, 8, 12, INK)


@icon
def key(c):
    c.ring(4.5, 4.5, 3.8, DYELLOW, 1.8)
    c.line(6, 6, 13, 13, DYELLOW, 2)
    c.rect(10, 13, 11, 15, DYELLOW)
    c.rect(13, 10, 15, 11, DYELLOW)


def person(c, dx=0, col=BLUE):
    c.disc(8 + dx, 4.5, 2.8, SKIN)
    c.poly([(3 + dx, 15), (4 + dx, 10), (8 + dx, 8), (12 + dx, 10), (13 + dx, 15)], col)


@icon
def user(c):
    person(c)


@icon
def users(c):
    person(c, 3, GREEN)
    person(c, -3, BLUE)


@icon
def warning(c):
    c.poly([(8, 1), (15, 14), (1, 14)], DYELLOW)
    c.poly([(8, 3), (13.5, 13), (2.5, 13)], YELLOW)
    c.rect(7, 6, 8, 10, INK)
    c.rect(7, 12, 8, 12, INK)


def round_sign(c, col):
    c.disc(8, 8, 7, col)


@icon
def info(c):
    round_sign(c, BLUE)
    c.rect(7, 3, 8, 4, PAPER)
    c.rect(7, 6, 8, 12, PAPER)


@icon
def error(c):
    round_sign(c, RED)
    c.line(5, 5, 10, 10, PAPER, 2)
    c.line(10, 5, 5, 10, PAPER, 2)


@icon
def question(c):
    round_sign(c, BLUE)
    c.rect(5, 3, 10, 4, PAPER)
    c.rect(9, 4, 10, 7, PAPER)
    c.rect(7, 7, 8, 9, PAPER)
    c.rect(7, 11, 8, 12, PAPER)


@icon
def star(c):
    import math
    pts = []
    for i in range(10):
        r = 7 if i % 2 == 0 else 3
        a = -math.pi / 2 + i * math.pi / 5
        pts.append((8 + r * math.cos(a), 8.5 + r * math.sin(a)))
    c.poly(pts, YELLOW)


@icon
def flag(c):
    c.rect(2, 1, 3, 15, BROWN)
    c.poly([(4, 2), (14, 2), (11, 5.5), (14, 9), (4, 9)], RED)


@icon
def calendar(c):
    c.box(1, 2, 14, 14, INK, PAPER)
    c.rect(2, 3, 13, 5, RED)
    for y in (7, 9, 11):
        for x in (3, 6, 9, 12):
            c.dot(x, y, INK)


@icon
def clock(c):
    c.disc(8, 8, 7, INK)
    c.disc(8, 8, 6, PAPER)
    c.line(8, 8, 8, 3, INK)
    c.line(8, 8, 11, 10, INK)


@icon
def mail(c):
    c.box(1, 3, 14, 12, INK, PAPER)
    c.line(1, 3, 8, 8, INK)
    c.line(14, 3, 8, 8, INK)


@icon
def money(c):
    c.disc(8, 8, 7, DYELLOW)
    c.disc(8, 8, 5.5, YELLOW)
    c.rect(7, 3, 8, 12, DYELLOW)
    c.rect(5, 5, 10, 6, DYELLOW)
    c.rect(5, 9, 10, 10, DYELLOW)


@icon
def chart(c):
    c.line(1, 1, 1, 14, INK)
    c.line(1, 14, 14, 14, INK)
    c.rect(3, 8, 5, 13, BLUE)
    c.rect(7, 4, 9, 13, GREEN)
    c.rect(11, 10, 13, 13, ORANGE)


@icon
def home(c):
    c.poly([(8, 1), (15, 8), (1, 8)], RED)
    c.rect(3, 8, 12, 14, LIGHT)
    c.box(3, 8, 12, 14, INK)
    c.rect(7, 10, 9, 14, BROWN)


@icon
def exit(c):
    c.box(2, 1, 10, 14, INK, BROWN)
    c.dot(8, 8, YELLOW)
    c.line(8, 8, 14, 8, GREEN, 2)
    c.line(12, 5, 15, 8, GREEN)
    c.line(12, 11, 15, 8, GREEN)


@icon
def up(c):
    c.poly([(8, 2), (14, 9), (10, 9), (10, 14), (6, 14), (6, 9), (2, 9)], BLUE)


@icon
def down(c):
    c.poly([(8, 14), (14, 7), (10, 7), (10, 2), (6, 2), (6, 7), (2, 7)], BLUE)


@icon
def left(c):
    c.poly([(2, 8), (9, 2), (9, 6), (14, 6), (14, 10), (9, 10), (9, 14)], BLUE)


@icon
def right(c):
    c.poly([(14, 8), (7, 2), (7, 6), (2, 6), (2, 10), (7, 10), (7, 14)], BLUE)


@icon
def refresh(c):
    c.ring(8, 8, 6.5, GREEN, 2)
    c.rect(8, 0, 15, 7, (0, 0, 0, 0))
    c.poly([(8, 0), (13, 3.5), (8, 7)], GREEN)


@icon
def menu(c):
    for y in (3, 7, 11):
        c.rect(1, y, 2, y + 1, BLUE)
        c.rect(4, y, 14, y + 1, INK)


@icon
def tree(c):
    c.rect(1, 1, 4, 4, BLUE)
    c.line(2, 5, 2, 12, GREY)
    c.line(2, 7, 6, 7, GREY)
    c.line(2, 12, 6, 12, GREY)
    c.rect(7, 5, 10, 8, GREEN)
    c.rect(7, 10, 10, 13, ORANGE)


def mark(c, col):
    c.disc(11.5, 11.5, 4.5, PAPER)
    c.disc(11.5, 11.5, 3.7, col)


@icon
def ovl_check(c):
    mark(c, GREEN)
    c.line(10, 12, 11, 13, PAPER)
    c.line(11, 13, 14, 10, PAPER)


@icon
def ovl_cross(c):
    mark(c, RED)
    c.line(10, 10, 13, 13, PAPER)
    c.line(13, 10, 10, 13, PAPER)


@icon
def ovl_new(c):
    mark(c, ORANGE)
    c.rect(11, 9, 11, 13, PAPER)
    c.rect(9, 11, 13, 11, PAPER)


@icon
def ovl_warning(c):
    c.poly([(11.5, 6), (16, 16), (7, 16)], INK)
    c.poly([(11.5, 8), (14.8, 15), (8.2, 15)], YELLOW)
    c.rect(11, 10, 11, 12, INK)
    c.dot(11, 14, INK)


@icon
def ovl_lock(c):
    c.rect(8, 11, 15, 15, INK)
    c.rect(9, 12, 14, 14, YELLOW)
    c.ring(11.5, 10.5, 2.6, INK, 1.2)


@icon
def ovl_link(c):
    c.rect(0, 9, 6, 15, PAPER)
    c.box(0, 9, 6, 15, INK)
    c.line(1, 14, 5, 10, BLUE)
    c.line(3, 10, 5, 10, BLUE)
    c.line(5, 10, 5, 12, BLUE)


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else "."
    os.makedirs(out, exist_ok=True)
    for name, fn in sorted(ICONS.items()):
        c = Canvas()
        fn(c)
        with open(os.path.join(out, name + ".png"), "wb") as f:
            f.write(c.png())
    print("%d icons written to %s" % (len(ICONS), out))


if __name__ == "__main__":
    main()
