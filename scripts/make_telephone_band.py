#!/usr/bin/env python3
"""Writes examples/telephone_band.frame: a frame file of per-bin gains for the frame loader example.

N = 1024 at 48 kHz (513 bins, 46.875 Hz apart): gain 1 from 300 Hz to 3400 Hz, 0.02 (-34 dB)
elsewhere, with a few bins of cosine slope at each edge; every im part 0. The file is the frame's
bytes and nothing else: 513 pairs of 32-bit little-endian floats. Deterministic.
"""
import math
import struct
import sys
from pathlib import Path

RATE = 48000
N = 1024
LOW_HZ, HIGH_HZ = 300.0, 3400.0
FLOOR = 0.02
SLOPE_BINS = 4


def gain(k):
    f = k * RATE / N
    step = SLOPE_BINS * RATE / N
    if f < LOW_HZ - step or f > HIGH_HZ + step:
        return FLOOR
    if LOW_HZ <= f <= HIGH_HZ:
        return 1.0
    edge = LOW_HZ if f < LOW_HZ else HIGH_HZ
    x = abs(f - edge) / step
    return FLOOR + (1.0 - FLOOR) * 0.5 * (1.0 + math.cos(math.pi * x))


def main():
    out = Path(sys.argv[1]) if len(sys.argv) > 1 else Path(__file__).parent.parent / "examples" / "telephone_band.frame"
    out.write_bytes(b"".join(struct.pack("<ff", gain(k), 0.0) for k in range(N // 2 + 1)))


if __name__ == "__main__":
    main()
