#!/usr/bin/env python3
"""Prints the known-answer vectors of the cache scrambler and framing used by
scrambler_test.cpp and cache_file_test.cpp, computed from the written algorithm alone:
the key word is the complement of a bitwise CRC-32C (reflected polynomial 0x82F63B78)
whose register starts at 0; byte i is XORed with key byte (i mod 3), least significant
first; a frame is its 4-byte little-endian total length and the scrambled text."""


def crc32c_zero_start(data):
    crc = 0
    for b in data:
        crc ^= b
        for _ in range(8):
            crc = (crc >> 1) ^ 0x82F63B78 if crc & 1 else crc >> 1
    return crc


def key_of(phrase):
    return ~crc32c_zero_start(phrase) & 0xFFFFFFFF


def frame(key, text):
    kb = [key & 0xFF, (key >> 8) & 0xFF, (key >> 16) & 0xFF]
    body = bytes(c ^ kb[i % 3] for i, c in enumerate(text))
    return (len(text) + 4).to_bytes(4, "little") + body


if __name__ == "__main__":
    key = key_of(b"Sv0F-Ana9")
    print("cache key 0x%08X" % key)
    print("key of 123456789 0x%08X" % key_of(b"123456789"))
    for text in (b'{"k":1}\n', b'{"l":6,"n":8,"u":"dev_id_x"}\n'):
        print(text, frame(key, text).hex())
