#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets into tests/fuzz/corpus/: python3
tests/fuzz/make_seeds.py BUILD_DIR (the build's kwzhost lists the parts to seed). Small inputs
that reach each target's main paths; the fuzzers take it from there. Rerun it when the formats of
the targets or the list of parts change."""
import base64
import os
import shutil
import struct
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
CORPUS = os.path.join(HERE, "corpus")


def folder(name):
    path = os.path.join(CORPUS, name)
    shutil.rmtree(path, ignore_errors=True)
    os.makedirs(path)
    return path


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def curve_text():
    out = folder("curve_text")
    hundred = "".join("(%g,%g)" % (-5 + 10 * i / 99, (i % 7) - 3) for i in range(100))
    seeds = {
        "linear": (0x00, "(-5,0)(5,1)"),
        "example_filter": (0x62, "(-5,1)(0,3)(2.5,5)(4,-1)(5,-5)"),
        "level_transfer": (0x52, "(-5,-5)(0,1.5)(5,5)"),
        "reversed_ranges": (0x44, "(-5,5)(-1,-2)(3,0.5)(5,-5)"),
        "extreme_ranges": (0x35, "(-5,1e39)(5,-1e39)"),
        "index_ranges": (0x63, "(-5,0)(-2.5,1)(2.5,-1)(5,0)"),
        "hundred_points": (0x61, hundred),
        "hundred_and_one": (0x61, hundred + "(5,0)"),
        "repeated_x": (0x01, "(-5,0)(0,0)(0,1)(5,1)"),
        "spelled_numbers": (0x22, "( -5 , +1.5e0 )( 5.00 ,-2E-1)"),
        "trailing_text": (0x00, "(-5,0)(5,0)x"),
        "cut_short": (0x00, "(-5,0)(5"),
        "nan_and_inf": (0x00, "(-5,nan)(5,inf)"),
        "mode_out_of_range": (0xF0, "(-5,0)(1,2)(5,1)"),
    }
    for name, (first, text) in seeds.items():
        write(os.path.join(out, name), bytes([first]) + text.encode("latin-1"))


def patch_file():
    out = folder("patch_file")
    for name in sorted(os.listdir(os.path.join(ROOT, "examples"))):
        if name.endswith(".json"):
            shutil.copy(os.path.join(ROOT, "examples", name), os.path.join(out, name))
    seeds = {
        "odd_values.json": """{"length": 100, "modules": {"a": {"type": "KWZ_Amp", "pins": {
            "gainIn": 1e400, "gainCurve": 4294967296, "x": -2147483649, "t": "\\ud800\\udc00\\ud800",
            "b": {"floats": [1, -1e39, 3.4e38, 0, -0.0]}, "f": {"file": "x"}, "w": {"wav": "y"},
            "e": [], "o": {}, "s": "(-5,0)(5,1)", "u": true, "n": null}}},
            "events": [{"at": 5, "pin": "a.gainIn", "value": 0.5}, {"at": -1, "pin": "a.1",
            "value": 1}], "wires": [["a.frameOut", "a.frameIn"]]}""",
        "bad_structure.json": """{"sampleRate": 0, "blockSize": 65537, "length": -1,
            "inputs": {"in": 5}, "outputs": {"out": 3}, "modules": {"a.b": {"type": 1}},
            "wires": [["a"]], "events": [{}], "taps": {"a.0": 1}, "unknown": 1}""",
        "texts.json": """{"modules": {"\\u00e9\\u4e2d\\ud83d\\ude00": {"type": "KWZ_LevComp",
            "pins": {"curveText": "\\u0000\\uffff\\udfff\\ud800x"}}}}""",
        "not_an_object.json": "[1, 2, 3]",
        "truncated.json": '{"modules": {"a": {"type": "KWZ_',
    }
    for name, text in seeds.items():
        write(os.path.join(out, name), text.encode("utf-8"))


def wav(fmt, channels, rate, bits, frames, data_size=None, extra=b""):
    block = channels * bits // 8
    data = bytes(range(256)) * (frames * block // 256 + 1)
    data = data[: frames * block]
    size = len(data) if data_size is None else data_size
    chunk = struct.pack("<HHIIHH", fmt, channels, rate, rate * block, block, bits)
    body = b"WAVE" + b"fmt " + struct.pack("<I", len(chunk)) + chunk + extra
    body += b"data" + struct.pack("<I", size) + data
    return b"RIFF" + struct.pack("<I", len(body)) + body


def audio_file():
    out = folder("audio_file")
    seeds = {
        "pcm16_mono.wav": wav(1, 1, 48000, 16, 32),
        "pcm8_stereo.wav": wav(1, 2, 8000, 8, 16),
        "pcm24_mono.wav": wav(1, 1, 44100, 24, 16),
        "float_stereo.wav": wav(3, 2, 96000, 32, 8),
        "float_four_channels.wav": wav(3, 4, 1, 32, 4),
        "no_frames.wav": wav(1, 1, 48000, 16, 0),
        "claims_more_data.wav": wav(3, 1, 48000, 32, 4, data_size=0x7FFFFFF0),
        "sixty_five_channels.wav": wav(1, 65, 48000, 16, 2),
        "zero_rate.wav": wav(1, 1, 0, 16, 4),
        "truncated.wav": wav(1, 2, 48000, 16, 16)[:50],
        "au_float.au": struct.pack(">6I", 0x2E736E64, 24, 16, 6, 44100, 1)
        + struct.pack(">4f", 0.5, -0.5, 1e30, -1e-40),
        "au_unknown_size.au": struct.pack(">6I", 0x2E736E64, 24, 0xFFFFFFFF, 3, 8000, 2)
        + bytes(16),
        "not_audio.txt": b"this is not an audio file\n",
    }
    for name, data in seeds.items():
        write(os.path.join(out, name), data)


# Operations of the part scripts (tests/fuzz/part_script_fuzz.cpp).
def set_pin(pin, value):
    return bytes([0, pin, 0, 0]) + value


def frame(bins_index=0, kind=0, level_index=4):
    return bytes([3, bins_index, kind, level_index])


def integer(index):
    return bytes([1, index])


def float_value(index):
    return bytes([0, index])


GRAPH_START = bytes([2, 0])


def run_block(length, audio=1, level_index=4):
    return bytes([3]) + struct.pack("<H", length) + bytes([audio, level_index])


def run_blocks(count, audio=1):
    return bytes([4, count, audio])


# Inputs the fuzzer found, kept as it wrote them so that the replay keeps checking them.
FOUND_PART_SCRIPTS = {
    # A frame of bins at the largest float, transposed two octaves down.
    "KWZ_PitchShift_processing_huge_bins_down":
        "S1daX1BpdGNoU2hpZnQAAAUCAAIAAAAAAAEBAAEAAAECAAL/AAEDAyAAAAADAAABAQAEAAABAgAFAAABAwAGAA"
        "ABAQAHAAABAgAIAAABAwAJAAABAQAKAAABAgALAAABAwQfAQAAAAADACcABAABAAABAAD///8JBEtXWl9SbmRH"
        "ZW4AAgAAAwAABAADAAADAAAEAAQAAAMAAAQAAAcAAAEHAAgFAAADAAAEAAYAAAMAAAQABwAAAwAABAAIO6wDAA"
        "AEAAkAAAMAAAQACgAAAwAABAALgAADAAAEA2QAAQQ=",
    # A frame of noise near the largest float, warped by moving with factors whose ramps pile
    # onto the same bins (the identifier names no part and picks this one by its bytes).
    "KWZ_EnvMod_processing_moved_ramps_pile_up":
        "S1VaX1BpdGNoU2hpZv///////////////7l0ACYABQIAAgAAAAAAABIACgAAABYACwAAABcAAAAAAwAAFgABAA"
        "ABAxYBAAIAAAMCAgoKCgoKCgAAEwAIAAAAFABF/0X/Rd8VAAoAAAAWAAsAAAAXAAAAAAMAABYAAQAAA0tXWq1T"
        "cEFuYQL//wcWAAgAAAMICBYACQAAAwkJFgAKAAAWAwoACgv/////////AQAAA1ELCxYEBAI=",
}


def part_script():
    out = folder("part_script")
    for name, text in FOUND_PART_SCRIPTS.items():
        write(os.path.join(out, name), base64.b64decode(text))
    kwzhost = os.path.join(sys.argv[1], "bin", "kwzhost")
    listing = subprocess.run([kwzhost, "list"], check=True, capture_output=True, text=True).stdout
    for line in listing.splitlines():
        part, kind = line.split("\t")[:2]
        head = part.encode() + b"\0" + bytes([0, 5, 2, 0])  # 48 kHz, blocks of 256, two inputs
        pins = range(12)
        if kind == "processing":
            frames = b"".join(set_pin(p, frame()) for p in pins)
            codes = b"".join(set_pin(p, integer(1 + p % 3)) for p in pins)
            seeds = {
                "frames": head + GRAPH_START + frames + run_block(255) + frames + run_blocks(7),
                "codes": head + GRAPH_START + codes + run_blocks(31) + frames + run_block(100),
                "hostile": head + GRAPH_START + b"".join(set_pin(p, float_value(18 + p % 6))
                                                         for p in pins)
                + b"".join(set_pin(p, frame(p % 20, p, 22)) for p in pins) + run_blocks(4, 2),
            }
        else:
            seeds = {
                "values": head + b"".join(bytes([0, p]) + float_value(p) for p in pins)
                + bytes([1, 0]) + frame() + bytes([2, 2, 3, 3, 0, 0, 4])
            }
        for name, data in seeds.items():
            write(os.path.join(out, "%s_%s_%s" % (part, kind, name)), data)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    curve_text()
    patch_file()
    audio_file()
    part_script()


if __name__ == "__main__":
    main()
