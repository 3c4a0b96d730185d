#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets into fuzz/corpus/<target>/.

The seeds are the controller dialogues of the unit tests: every reply text
a test feeds through HandleCommNotification (controller_says("...") in
tests/*/*.cpp), the default texts of the settings table, and a few host
request sequences with the replies that complete them. Each seed is encoded
in the step language of its target (fuzz_dialogue.cpp, fuzz_parsers.cpp,
fuzz_custom.cpp). Run again after the tests change: ./fuzz/make_corpus.py
"""
import hashlib
import pathlib
import re

ROOT = pathlib.Path(__file__).resolve().parent.parent
CORPUS = ROOT / "fuzz" / "corpus"

# Step numbers of fuzz_dialogue.cpp (step(): op = byte % 36).
RAW, CANNED, WRITABLE, SEND, TIMER, CLOCK = 0, 4, 10, 11, 12, 13
MOVE_ABS, MOVE_REL, CIRCLE, MEASURE = 14, 16, 17, 18
GO_MANUAL, MANUAL_HIT, SCAN, END_SCAN, STOP, READ_POS = 20, 21, 22, 23, 25, 26
PH9, READ_PH9, CUSTOM, CALIBRATE = 28, 29, 32, 34
NUM_ZERO = 100  # number(): byte b < 200 gives (b - 100) * 2.5


def c_unescape(text):
    return text.encode().decode("unicode_escape").encode("latin-1")


def test_replies():
    replies = []
    for path in sorted(ROOT.glob("tests/*/*.cpp")):
        texts = [c_unescape(m) for m in re.findall(r'controller_says\("((?:[^"\\]|\\.)*)"\)',
                                                   path.read_text(errors="replace"))]
        if texts:
            replies.append((path.stem, texts))
    return replies


def raw(text):
    out = b""
    for i in range(0, len(text), 255):
        piece = text[i:i + 255]
        out += bytes([RAW, len(piece)]) + piece
    return out


def num(mm):
    return bytes([NUM_ZERO + int(mm / 2.5)])


def write(target, name, data):
    folder = CORPUS / target
    folder.mkdir(parents=True, exist_ok=True)
    digest = hashlib.sha1(data).hexdigest()[:12]
    (folder / f"{name}-{digest}").write_bytes(data)


def dialogue_seeds(replies):
    startup = raw(b"CHM11H00P00R00T00\r\n") + raw(b"CS\r\n") * 6
    for stem, texts in replies:
        write("dialogue", stem, bytes([0]) + b"".join(raw(t) for t in texts))
        write("dialogue", stem + "-init", bytes([1, TIMER, 0]) + b"".join(raw(t) for t in texts))
    move = bytes([MOVE_ABS]) + num(10) + num(20) + num(30) + bytes([0]) + num(50)
    measure = (bytes([MEASURE]) + num(10) + num(0) + num(0) + num(-2.5) + num(0) + num(0) +
               bytes([0]) + num(50) + num(5) + num(2.5) + num(2.5) + num(5))
    acks = raw(b"CS\r\n") + raw(b"MS\r\n")
    write("dialogue", "move", bytes([0]) + move + acks + raw(b"MZSY600\r\n") + move +
          raw(b"MZSY601\r\n"))
    write("dialogue", "measure", bytes([0]) + measure + acks + raw(b"SS\r\nPS\r\n") +
          raw(b"MRX10Y0Z0U-1V0W0\r\n"))
    write("dialogue", "startup", bytes([1, TIMER, 0]) + startup + move + acks +
          raw(b"MZSY600\r\n"))
    write("dialogue", "would-block", bytes([0, SEND, 3, SEND, 0, 7]) + move +
          bytes([WRITABLE, WRITABLE]) + acks + raw(b"MZSY600\r\n"))
    write("dialogue", "error-storm", bytes([0]) + move + raw(b"EF4711 Servo error\r\n") * 8 +
          raw(b"EF1005 Probe not found\r\nEF6023 Missed part\r\n") + raw(b"CS\r\n") * 3)
    write("dialogue", "pause", bytes([0]) + move + acks + raw(b"ZZZZ\r\n") + raw(b"ZCZZ\r\n") +
          raw(b"MZSY600\r\n"))
    write("dialogue", "stop", bytes([0]) + measure + acks + bytes([STOP]) +
          raw(b"ZAZZ\r\nMRX1Y2Z3U0V0W1\r\n") + move + acks + raw(b"MZSY600\r\n"))
    write("dialogue", "manual", bytes([0, GO_MANUAL]) + raw(b"MovesComplete\r\n") +
          bytes([MANUAL_HIT, 0, 3]) + raw(b"MMX1Y2Z3U0V0W1\r\n") + bytes([SCAN, 3]) +
          raw(b"PGX1Y2Z3\r\nPGX4Y5Z6\r\n") + bytes([END_SCAN, READ_POS, 3]) +
          raw(b"PQA0B0\r\nPGX0Y0Z0\r\n"))
    write("dialogue", "head", bytes([0, PH9, 0, 100, 136, READ_PH9]) +
          raw(b"PQA0.0B90.0\r\nPQA0.0B90.0\r\n"))
    write("dialogue", "calibrate", bytes([0, CALIBRATE]) +
          bytes([40]) + b"TSD\r\nTDN1D4.0X0Y0Z0A0B90Pt1\r\nTE\r\n\r\n\r\n\r\n"[:40])
    write("dialogue", "work-pieces", bytes([0]) +
          raw(b"ListWPSystems:ALPHA\r\nBETA\r\nTE\r\n") + bytes([CUSTOM, 0, 0, CUSTOM, 1, 0]) +
          bytes([CUSTOM, 3, 5]) + b"ALPHA" +
          raw(b"ReadWPSystem ALPHA 1 0 0 0 1 0 0 0 1 10 20 30\r\n") + bytes([CUSTOM, 4, 0]))
    write("dialogue", "timers", bytes([1, TIMER, 0, TIMER, 0, CLOCK, 50, TIMER, 1]) + startup +
          bytes([TIMER, 0, TIMER, 0]) + raw(b"PQA0B0\r\nPGX1Y2Z3\r\nACProbe1\r\n"))


def parser_seeds(replies):
    prefixes = [(b"CH", 0, 2), (b"PG", 1, 2), (b"MR", 1, 2), (b"MM", 1, 2), (b"PQ", 2, 2),
                (b"TDN", 3, 2), (b"ReadWPSystem", 5, 0), (b"EF", 6, 0),
                (b"Panelcode=", 7, 10), (b"ListWPS", 9, 0), (b"CS", 10, 0), (b"Z", 11, 0)]
    for stem, texts in replies:
        for text in texts:
            for line in re.split(rb"[\r\n]+", text):
                line = line.lstrip(b"\n")
                write("parsers", "clean", bytes([8]) + text)
                for prefix, sel, strip in prefixes:
                    if line.startswith(prefix):
                        write("parsers", stem, bytes([sel]) + line[strip:])
                        if sel == 3:
                            write("parsers", stem, bytes([4]) + line[strip:])
    table = (ROOT / "src" / "config" / "settings_table.cpp").read_text()
    defaults = set(re.findall(r'entry\(L"\w+", ST_\w+, &?\w+, L"([^"]*)"', table))
    for text in sorted(defaults) + ["1e400", "-1", "4294967296", "TRUE", "yes", "", "0x10"]:
        for sel in range(12, 25):
            write("parsers", "setting", bytes([sel]) + text.encode())


def custom_seeds():
    names = bytes([2, 5]) + b"ALPHA" + bytes([4]) + b"BETA"
    transform = bytes([1]) + bytes([104, 100, 100, 100, 104, 100, 100, 100, 104, 110, 120, 130])
    def call(index, ints=b"", how=0, doubles=0):
        # index into {150, 151, 151, 152, 153, 154, 155, 0, 149, 156, -150}
        return bytes([index, len(ints)]) + ints + bytes([how, doubles, 1])
    write("custom", "list", names + transform + call(0) + call(1) + call(2) + call(2))
    write("custom", "load", names + transform + call(3, b"ALPHA") + call(4))
    write("custom", "file", names + transform + call(5, b"align"))
    write("custom", "store", names + transform + call(6, b"GAMMA") + call(6, b"", 1))


def main():
    replies = test_replies()
    dialogue_seeds(replies)
    parser_seeds(replies)
    custom_seeds()
    for target in sorted(p.name for p in CORPUS.iterdir()):
        print(f"{target}: {len(list((CORPUS / target).iterdir()))} seeds")


if __name__ == "__main__":
    main()
