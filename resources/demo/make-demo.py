#!/usr/bin/env python3
"""Writes thai-forms.cap: what a Thai host application sends to draw a
customer form (double-size title, framed form, colours, a table, a DEC
graphics box and the writeable status line). The host counts bytes, so each
form row is padded by bytes and the frame bytes stand at fixed byte columns;
with frame compensation they show at those columns whatever Thai marks the
row holds."""

import sys

ESC = b"\x1b"
CSI = ESC + b"["

# Frame bytes of the terminal's own character set.
TL, TR, BL, BR, V, H, LT, RT, BT, TT, X = range(0x80, 0x8B)
DTL, DTR, DBL, DBR, DV, DH, DLT, DRT, DBT, DTT, DX = range(0x8B, 0x96)


def tis(text):
    return text.encode("tis_620")


def at(row, col):
    return CSI + b"%d;%dH" % (row, col)


def sgr(*codes):
    return CSI + b";".join(b"%d" % c for c in codes) + b"m"


def frame_row(left, fill, right, width):
    return bytes([left]) + bytes([fill]) * (width - 2) + bytes([right])


def padded(content, width):
    """content (bytes) padded with spaces to width bytes."""
    return content + b" " * (width - len(content))


out = bytearray()
out += ESC + b"c"                      # reset
out += CSI + b"2$~"                     # writeable status line
out += sgr(0) + CSI + b"2J" + at(1, 1)

# Double-size title, yellow on blue.
title = tis("  ระบบทะเบียนลูกค้า - สาขากรุงเทพฯ  ")
for row, attr in ((1, b"3"), (2, b"4")):
    out += at(row, 1) + ESC + b"#" + attr + sgr(1, 33, 44) + padded(title, 40) + sgr(0)

W = 78  # bytes between the borders' columns 1 and 78
out += sgr(32) + at(4, 2) + frame_row(DTL, DH, DTR, W)
fields = [
    ("รหัสลูกค้า", "C-000123", "ชื่อ-สกุล", "นายสมชาย ใจดี"),
    ("ที่อยู่", "99/9 ถนนสุขุมวิท", "จังหวัด", "กรุงเทพมหานคร"),
    ("โทรศัพท์", "02-123-4567", "วงเงิน", "150,000.00 บาท"),
]
row = 5
for label1, value1, label2, value2 in fields:
    line = bytearray(sgr(32) + bytes([DV]) + sgr(0))
    body = b" " + sgr(36) + tis(label1.ljust(12)) + sgr(0) + b": " + sgr(1, 37) + tis(value1) + sgr(0)
    visible = 1 + len(tis(label1.ljust(12))) + 2 + len(tis(value1))
    body += b" " * (36 - visible)
    body += sgr(36) + tis(label2.ljust(10)) + sgr(0) + b": " + sgr(1, 37) + tis(value2) + sgr(0)
    visible = 36 + len(tis(label2.ljust(10))) + 2 + len(tis(value2))
    body += b" " * (W - 2 - visible)
    line += body + sgr(32) + bytes([DV]) + sgr(0)
    out += at(row, 2) + line
    row += 1

# The table: order lines with single inner rules.
cols = [8, 33, 10, 22]  # widths in bytes; with the rules, 76 bytes between the borders
def rule(left, mid, right, fill):
    b = bytes([left])
    for i, w in enumerate(cols):
        b += bytes([fill]) * w
        b += bytes([mid if i < len(cols) - 1 else right])
    return b

out += at(row, 2) + sgr(32) + rule(DLT, DTT, DRT, DH) + sgr(0)
row += 1
heads = ["ลำดับ", "รายการสินค้า", "จำนวน", "ราคา (บาท)"]
items = [
    ("1", "ข้าวหอมมะลิ 5 กก.", "2", "390.00"),
    ("2", "น้ำปลาแท้ ตราปลาหมึก", "6", "162.00"),
    ("3", "กะทิกล่อง อร่อยดี", "12", "276.00"),
    ("4", "ไข่ไก่สด เบอร์ 2 (แผง)", "1", "115.00"),
]


def table_row(cells, styles):
    b = bytearray(sgr(32) + bytes([DV]) + sgr(0))
    for i, (text, w) in enumerate(zip(cells, cols)):
        data = tis(text)
        pad = w - 1 - len(data)
        body = b" " + data + b" " * pad if i != 3 else b" " * pad + data + b" "
        b += styles[i] + body + sgr(0)
        b += sgr(32) + bytes([DV]) + sgr(0)
    return bytes(b)


out += at(row, 2) + table_row(heads, [sgr(1, 33)] * 4)
row += 1
out += at(row, 2) + sgr(32) + rule(DLT, DX, DRT, DH) + sgr(0)
row += 1
for n, item in enumerate(items):
    style = sgr(7) if n == 1 else sgr(37)  # the chosen line in reverse video
    out += at(row, 2) + table_row(item, [style] * 4)
    row += 1
out += at(row, 2) + sgr(32) + rule(DLT, DBT, DRT, DH) + sgr(0)
row += 1
total = tis("รวมทั้งสิ้น")
line = sgr(32) + bytes([DV]) + sgr(0) + b" " * 43 + sgr(1, 37) + total + sgr(0)
line += b" " * (W - 2 - 43 - len(total) - 7) + sgr(1, 32) + b"943.00 " + sgr(0) + sgr(32) + bytes([DV])
out += at(row, 2) + line + sgr(0)
row += 1
out += at(row, 2) + sgr(32) + frame_row(DBL, DH, DBR, W) + sgr(0)
row += 1

# A note in red and underlined Thai inside a single frame, and a small DEC graphics box.
note_width = 60
out += at(row, 2) + sgr(33) + frame_row(TL, H, TR, note_width)
out += at(row + 1, 2) + bytes([V]) + at(row + 1, note_width + 1) + bytes([V])
out += at(row + 2, 2) + frame_row(BL, H, BR, note_width) + sgr(0)
out += at(row + 1, 4) + sgr(1, 31) + tis("หมายเหตุ: ") + sgr(0, 4) + tis("สินค้าที่สั่งเกินวงเงินจะถูกระงับ") + sgr(0)
out += ESC + b")0"
box = [b"lqqqqqqqqqk", b"x         x", b"mqqqqqqqqqj"]
for i, b in enumerate(box):
    out += at(row + i, 66) + sgr(35) + b"\x0e" + b + b"\x0f" + sgr(0)
out += at(row + 1, 68) + sgr(1, 35) + b"F1" + sgr(0, 35) + b" HELP" + sgr(0)
out += at(22, 3) + sgr(1, 32) + b">>> " + sgr(0) + tis("กด Enter เพื่อบันทึก หรือ Esc เพื่อยกเลิก") + sgr(0)

# The status line: written by the host, shown below the text area.
out += CSI + b"1$}" + CSI + b"1;1H" + sgr(7) + padded(tis(" สถานะ: เชื่อมต่อแล้ว   ผู้ใช้: somchai   เครื่อง: BKK-01   F10 = ออก"), 80) + sgr(0)
out += CSI + b"0$}"
out += at(22, 43)

path = sys.argv[1] if len(sys.argv) > 1 else "thai-forms.cap"
with open(path, "wb") as f:
    f.write(out)
