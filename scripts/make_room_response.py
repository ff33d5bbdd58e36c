#!/usr/bin/env python3
"""Writes examples/room_response.wav: a small synthetic room response for the convolver example.

A direct sound, a few early reflections and a noise tail decaying by 60 dB over 0.4 s, as one
channel of 32-bit float samples at 48 kHz, scaled to unit energy so the convolved demo keeps its
level. Deterministic: the same file on every run.
"""
import math
import random
import struct
import sys
from pathlib import Path

RATE = 48000
LENGTH = int(0.4 * RATE)


def response():
    rng = random.Random(20240611)
    h = [0.0] * LENGTH
    h[0] = 1.0
    for delay_ms, gain in ((7.3, 0.5), (11.9, -0.4), (17.2, 0.3), (23.8, -0.25)):
        h[int(delay_ms * RATE / 1000)] += gain
    onset = int(0.02 * RATE)
    for k in range(onset, LENGTH):
        decay = math.exp(-6.9 * (k - onset) / (LENGTH - onset))
        h[k] += 0.08 * decay * rng.uniform(-1.0, 1.0)
    norm = math.sqrt(sum(v * v for v in h))
    return [v / norm for v in h]


def write_float_wav(path, samples):
    data = struct.pack("<%df" % len(samples), *samples)
    fmt = struct.pack("<HHIIHH", 3, 1, RATE, RATE * 4, 4, 32)
    with open(path, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", 4 + 8 + len(fmt) + 8 + len(data)) + b"WAVE")
        f.write(b"fmt " + struct.pack("<I", len(fmt)) + fmt)
        f.write(b"data" + struct.pack("<I", len(data)) + data)


if __name__ == "__main__":
    out = Path(sys.argv[1]) if len(sys.argv) > 1 else Path(__file__).parent.parent / "examples" / "room_response.wav"
    write_float_wav(out, response())
