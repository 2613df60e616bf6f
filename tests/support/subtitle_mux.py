#!/usr/bin/env python3
"""Adds subtitle tracks to an MPEG transport stream made by ffmpeg.

    subtitle_mux.py IN.ts OUT.ts TRACK...

where each TRACK is `dvb:LANG` (a DVB subtitle track: a white box, 400 x 60
pixels at (160, 420) of a 720 x 576 display) or `teletext:LANG:PAGE` (a
teletext track whose subtitle page PAGE shows two boxed rows in the middle
of the page, rows 12 and 14: one of white blocks and one of text). ffmpeg cannot make either from text: it encodes DVB
subtitles only from bitmap subtitles and teletext not at all. Both repeat
every second from the first picture to the last, as broadcasts repeat theirs,
so a player that selects the track late or joins late still shows one.

The tracks get the PIDs after the last one of the input and the descriptors
that name them in the program table (subtitling descriptor, teletext
descriptor with the page). Each subtitle packet goes in just before the
picture whose timestamp it carries.
"""
import sys

SIZE = 188
DVB_PAGE_ID = 1
DVB_BOX = (160, 420, 400, 60)  # x, y, width, height on the 720 x 576 display
REPEAT_SECONDS = 1.0
CLOCK = 90000  # PES timestamps tick at 90 kHz


def crc32_mpeg(data):
    crc = 0xFFFFFFFF
    for byte in data:
        crc ^= byte << 24
        for _ in range(8):
            crc = ((crc << 1) ^ 0x04C11DB7) if crc & 0x80000000 else crc << 1
            crc &= 0xFFFFFFFF
    return crc


# --- transport stream reading -------------------------------------------------

def pid_of(packet):
    return ((packet[1] & 0x1F) << 8) | packet[2]


def payload_of(packet):
    """The payload of a packet, past its adaptation field; b"" without one."""
    control = (packet[3] >> 4) & 3
    if not control & 1:
        return b""
    at = 4
    if control & 2:
        at += 1 + packet[4]
    return packet[at:]


def starts_unit(packet):
    return bool(packet[1] & 0x40)


def section_of(packet):
    payload = payload_of(packet)
    return payload[1 + payload[0]:]


def pes_pts(payload):
    """The PTS of a PES packet's header; None when it carries none."""
    if payload[:3] != b"\x00\x00\x01" or not payload[7] & 0x80:
        return None
    p = payload[9:14]
    return ((p[0] >> 1) & 7) << 30 | p[1] << 22 | (p[2] >> 1) << 15 | p[3] << 7 | p[4] >> 1


def find_program(packets):
    """(PMT PID, PMT section) of the stream's one program."""
    pmt_pid = None
    for packet in packets:
        if pid_of(packet) == 0 and starts_unit(packet):
            pat = section_of(packet)
            pmt_pid = ((pat[10] & 0x1F) << 8) | pat[11]
            break
    if pmt_pid is None:
        sys.exit("no program association table")
    for packet in packets:
        if pid_of(packet) == pmt_pid and starts_unit(packet):
            section = section_of(packet)
            length = ((section[1] & 0x0F) << 8) | section[2]
            return pmt_pid, bytes(section[:3 + length])
    sys.exit("no program map table")


def streams_of(pmt):
    """(stream type, PID) of each elementary stream in a PMT section."""
    end = 3 + (((pmt[1] & 0x0F) << 8) | pmt[2]) - 4
    at = 12 + (((pmt[10] & 0x0F) << 8) | pmt[11])
    found = []
    while at < end:
        found.append((pmt[at], ((pmt[at + 1] & 0x1F) << 8) | pmt[at + 2]))
        at += 5 + (((pmt[at + 3] & 0x0F) << 8) | pmt[at + 4])
    return found


# --- transport stream writing -------------------------------------------------

def with_streams(pmt, entries):
    """The PMT section with elementary stream entries added, its CRC redone."""
    body = bytearray(pmt[:-4])
    for stream_type, pid, descriptors in entries:
        body += bytes([stream_type, 0xE0 | pid >> 8, pid & 0xFF, 0xF0 | len(descriptors) >> 8, len(descriptors) & 0xFF])
        body += descriptors
    length = len(body) - 3 + 4
    body[1] = (body[1] & 0xF0) | length >> 8
    body[2] = length & 0xFF
    return bytes(body) + crc32_mpeg(body).to_bytes(4, "big")


def section_packet(pid, counter, section):
    payload = b"\x00" + section
    if len(payload) > SIZE - 4:
        sys.exit("program map table too long for one packet")
    return bytes([0x47, 0x40 | pid >> 8, pid & 0xFF, 0x10 | counter]) + payload + b"\xff" * (SIZE - 4 - len(payload))


class Writer:
    """Cuts PES packets of one PID into transport packets."""

    def __init__(self, pid):
        self.pid = pid
        self.counter = 0

    def packets(self, pes):
        out = []
        first = True
        while pes:
            chunk, pes = pes[:SIZE - 4], pes[SIZE - 4:]
            head = bytes([0x47, (0x40 if first else 0) | self.pid >> 8, self.pid & 0xFF])
            if len(chunk) == SIZE - 4:
                out.append(head + bytes([0x10 | self.counter]) + chunk)
            else:
                # The last, short piece: an adaptation field of stuffing fills it.
                fill = SIZE - 4 - len(chunk) - 1
                field = bytes([fill]) + (bytes([0x00]) + b"\xff" * (fill - 1) if fill else b"")
                out.append(head + bytes([0x30 | self.counter]) + field + chunk)
            self.counter = (self.counter + 1) & 0x0F
            first = False
        return out


def pes_packet(pts, payload, header_stuffing=0):
    """A private_stream_1 PES packet with a PTS and data alignment."""
    stamp = bytes([
        0x21 | ((pts >> 30) & 7) << 1,
        (pts >> 22) & 0xFF, 0x01 | ((pts >> 15) & 0x7F) << 1,
        (pts >> 7) & 0xFF, 0x01 | (pts & 0x7F) << 1,
    ])
    header = bytes([0x84, 0x80, 5 + header_stuffing]) + stamp + b"\xff" * header_stuffing
    body = header + payload
    return b"\x00\x00\x01\xbd" + len(body).to_bytes(2, "big") + body


# --- DVB subtitles --------------------------------------------------------------

def segment(kind, data):
    return bytes([0x0F, kind]) + DVB_PAGE_ID.to_bytes(2, "big") + len(data).to_bytes(2, "big") + data


def box_field(width, lines):
    """The pixel data of one field: `lines` lines of colour 1, 8-bit codes."""
    line = bytearray([0x12])
    left = width
    while left > 0:
        run = min(left, 127)
        line += bytes([0x00, 0x80 | run, 0x01]) if run >= 3 else bytes([0x01]) * run
        left -= run
    line += bytes([0x00, 0x00, 0xF0])  # end of the code string, end of the line
    return bytes(line) * lines


def dvb_display_set(version):
    x, y, width, height = DVB_BOX
    region, clut, obj = 1, 1, 1
    v = (version & 0x0F) << 4
    page = bytes([3, v | 2 << 2 | 3, region, 0xFF]) + x.to_bytes(2, "big") + y.to_bytes(2, "big")
    region_seg = (bytes([region, v | 1 << 3 | 7]) + width.to_bytes(2, "big") + height.to_bytes(2, "big")
                  + bytes([3 << 5 | 3 << 2 | 3, clut, 0, 3]) + obj.to_bytes(2, "big") + bytes([0, 0, 0xF0, 0]))
    # Entry 0 fully transparent, entry 1 opaque white, full-range Y Cr Cb T.
    clut_seg = bytes([clut, v | 0x0F, 0, 0x3F, 16, 128, 128, 255, 1, 0x3F, 235, 128, 128, 0])
    # Each line stops two pixels short of the region's edge (the region's fill,
    # transparent, shows there): FFmpeg's decoder reads a line that reaches
    # the edge as ended and takes its end-of-string code for the next block.
    field = box_field(width - 2, height // 2)
    pixels = field + field
    if len(pixels) % 2:
        pixels += b"\x00"
    object_seg = (obj.to_bytes(2, "big") + bytes([v | 1]) + len(field).to_bytes(2, "big")
                  + len(field).to_bytes(2, "big") + pixels)
    segments = (segment(0x10, page) + segment(0x11, region_seg) + segment(0x12, clut_seg)
                + segment(0x13, object_seg) + segment(0x80, b""))
    return b"\x20\x00" + segments + b"\xff"


def dvb_descriptor(lang):
    # Subtitling descriptor: language, type 0x10 (no aspect ratio criticality),
    # composition and ancillary page.
    data = lang.encode() + bytes([0x10]) + DVB_PAGE_ID.to_bytes(2, "big") + DVB_PAGE_ID.to_bytes(2, "big")
    return bytes([0x59, len(data)]) + data


# --- teletext -------------------------------------------------------------------

def ham84(nibble):
    """Hamming 8/4 code of a nibble, first transmitted bit lowest."""
    d = [(nibble >> i) & 1 for i in range(4)]
    p1 = 1 ^ d[0] ^ d[2] ^ d[3]
    p2 = 1 ^ d[0] ^ d[1] ^ d[3]
    p3 = 1 ^ d[0] ^ d[1] ^ d[2]
    bits = [p1, d[0], p2, d[1], p3, d[2], 0, d[3]]
    bits[6] = 1 ^ (sum(bits) & 1)  # odd parity over the whole byte
    return sum(bit << i for i, bit in enumerate(bits))


def odd_parity(text):
    out = bytearray()
    for ch in text:
        c = ord(ch) & 0x7F
        out.append(c | (0 if bin(c).count("1") % 2 else 0x80))
    return bytes(out)


def reversed_bits(byte):
    return int(f"{byte:08b}"[::-1], 2)


def teletext_packet(magazine, row, data):
    """One teletext packet (address and 40 bytes) as a subtitle data unit."""
    address = bytes([ham84((magazine & 7) | (row & 1) << 3), ham84(row >> 1)])
    line = bytes(reversed_bits(b) for b in address + data)
    return bytes([0x03, 0x2C, 0xC0 | 0x20 | (7 + row % 16), 0xE4]) + line


def teletext_header(magazine, page, erase, subtitle):
    # Page units and tens, subcode 0 with the erase flag (C4) in S2, the
    # subtitle flag (C6) in S4, then C7 (suppress header) and C8 (update), and
    # C11: serial magazines, so any next header ends the page.
    flags = [page & 0x0F, page >> 4, 0, (8 if erase else 0), 0, (8 if subtitle else 0), 1 | 2, 1]
    return teletext_packet(magazine, 0, bytes(ham84(n) for n in flags) + odd_parity(" " * 32))


def boxed_row(text):
    row = "\x0b\x0b" + text + "\x0a\x0a"
    return odd_parity(row.ljust(40))


def teletext_page(page_number):
    magazine = page_number // 100 % 8  # magazine 8 is sent as 0
    page = int(str(page_number % 100).zfill(2), 16)  # BCD, as the header carries it
    units = [
        teletext_header(magazine, page, erase=True, subtitle=True),
        teletext_packet(magazine, 12, odd_parity("    \x17") + boxed_row("\x7f" * 24)[:35]),
        teletext_packet(magazine, 14, boxed_row(f"  Teletext {page_number}")),
        # The next header ends the page: a filler page (FF) of the magazine.
        teletext_header(magazine, 0xFF, erase=False, subtitle=False),
    ]
    # PES packets of teletext fill whole transport packets: 45 header bytes,
    # the data identifier and stuffing units of 46 bytes each.
    while (45 + 1 + 46 * len(units)) % 184:
        units.append(b"\xff\x2c" + b"\xff" * 44)
    return b"\x10" + b"".join(units)


def teletext_descriptor(lang, page_number):
    magazine = page_number // 100 % 8
    page = int(str(page_number % 100).zfill(2), 16)
    data = lang.encode() + bytes([0x02 << 3 | magazine, page])  # type 2: subtitle page
    return bytes([0x56, len(data)]) + data


# --- putting it together --------------------------------------------------------

def parse_track(arg):
    parts = arg.split(":")
    if parts[0] == "dvb" and len(parts) == 2:
        return ("dvb", parts[1], None)
    if parts[0] == "teletext" and len(parts) == 3:
        return ("teletext", parts[1], int(parts[2]))
    sys.exit(f"bad track: {arg}")


def main():
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    source, target = sys.argv[1], sys.argv[2]
    tracks = [parse_track(arg) for arg in sys.argv[3:]]
    data = open(source, "rb").read()
    packets = [data[i:i + SIZE] for i in range(0, len(data) - SIZE + 1, SIZE)]
    pmt_pid, pmt = find_program(packets)
    streams = streams_of(pmt)
    video = next(pid for kind, pid in streams if kind in (0x1B, 0x24, 0x02))
    next_pid = max(pid for _, pid in streams) + 1

    entries, writers = [], []
    for i, (kind, lang, page) in enumerate(tracks):
        pid = next_pid + i
        descriptor = dvb_descriptor(lang) if kind == "dvb" else teletext_descriptor(lang, page)
        entries.append((0x06, pid, descriptor))
        writers.append((Writer(pid), kind, page))
    new_pmt = with_streams(pmt, entries)

    stamps = [pts for p in packets if pid_of(p) == video and starts_unit(p)
              for pts in [pes_pts(payload_of(p))] if pts is not None]
    first, last = min(stamps), max(stamps)
    step = int(REPEAT_SECONDS * CLOCK)
    due = list(range(first, last, step))
    pmt_counter = 0
    out = bytearray()
    for packet in packets:
        pid = pid_of(packet)
        if pid == pmt_pid:
            out += section_packet(pmt_pid, pmt_counter, new_pmt)
            pmt_counter = (pmt_counter + 1) & 0x0F
            continue
        if pid == video and starts_unit(packet):
            pts = pes_pts(payload_of(packet))
            while due and pts is not None and due[0] <= pts:
                at = due.pop(0)
                version = (at - first) // step
                for writer, kind, page in writers:
                    if kind == "dvb":
                        pes = pes_packet(at, dvb_display_set(version))
                    else:
                        pes = pes_packet(at, teletext_page(page), header_stuffing=31)
                    for piece in writer.packets(pes):
                        out += piece
        out += packet
    open(target, "wb").write(out)


if __name__ == "__main__":
    main()
