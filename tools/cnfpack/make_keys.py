#!/usr/bin/env python3
"""Makes the two key pairs of a demo or test build, in the same files as `cnfpack keygen`.

The build runs this at configure time because the win32 build cannot run the packer it is
building; the files and their layouts are the packer's:
  unwrap_private.b64   installer's unwrap key, Base64 of a CNG RSAFULLPRIVATEBLOB (1572 chars)
  unwrap_public.blob   CNG RSAPUBLICBLOB the packer wraps content keys for (283 bytes)
  signer_private.blob  CNG RSAFULLPRIVATEBLOB the packer signs with (1179 bytes)
  signer_public.blob   CNG RSAPUBLICBLOB built into the installer (283 bytes, resource 301)
  *.pem                the same keys as PKCS#1 PEM, for people and other tools
Test and demo keys only: nothing made here may ship.
"""
import base64
import os
import struct
import sys

from cryptography.hazmat.primitives import serialization
from cryptography.hazmat.primitives.asymmetric import rsa


def be(value, width):
    return value.to_bytes(width, "big")


def public_blob(pub):
    n = pub.n
    mod_len = (n.bit_length() + 7) // 8
    exp = be(pub.e, (pub.e.bit_length() + 7) // 8)
    head = struct.pack("<4sIIIII", b"RSA1", n.bit_length(), len(exp), mod_len, 0, 0)
    return head + exp + be(n, mod_len)


def full_private_blob(key):
    priv = key.private_numbers()
    pub = priv.public_numbers
    mod_len = (pub.n.bit_length() + 7) // 8
    half = (mod_len + 1) // 2
    exp = be(pub.e, (pub.e.bit_length() + 7) // 8)
    head = struct.pack("<4sIIIII", b"RSA3", pub.n.bit_length(), len(exp), mod_len, half, half)
    return (head + exp + be(pub.n, mod_len) + be(priv.p, half) + be(priv.q, half) + be(priv.dmp1, half) +
            be(priv.dmq1, half) + be(priv.iqmp, half) + be(priv.d, mod_len))


def write(folder, name, data, private=False):
    path = os.path.join(folder, name)
    tmp = path + ".tmp"
    fd = os.open(tmp, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600 if private else 0o644)
    with os.fdopen(fd, "wb") as f:
        f.write(data)
    os.replace(tmp, path)


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: make_keys.py FOLDER")
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    for role in ("unwrap", "signer"):
        key = rsa.generate_private_key(public_exponent=65537, key_size=2048)
        full = full_private_blob(key)
        pub = public_blob(key.public_key().public_numbers())
        assert len(full) == 1179 and len(pub) == 283
        if role == "unwrap":
            write(folder, "unwrap_private.b64", base64.b64encode(full) + b"\n", private=True)
        else:
            write(folder, "signer_private.blob", full, private=True)
        write(folder, role + "_public.blob", pub)
        write(folder, role + "_private.pem",
              key.private_bytes(serialization.Encoding.PEM, serialization.PrivateFormat.TraditionalOpenSSL,
                                serialization.NoEncryption()), private=True)
        write(folder, role + "_public.pem",
              key.public_key().public_bytes(serialization.Encoding.PEM, serialization.PublicFormat.PKCS1))


if __name__ == "__main__":
    main()
