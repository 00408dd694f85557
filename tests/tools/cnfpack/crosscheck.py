#!/usr/bin/env python3
"""Cross-check of the configuration container against Python's cryptography package.

Written from the container's description only, sharing nothing with the C++ code or with
tools/cnfpack/make_keys.py: containers sealed here must open in the packer (our unwrap
code), and containers the packer seals must open here.

usage: crosscheck.py [--emulator WINE_RUNNER] --tool PATH_TO_CNFPACK
"""
import argparse
import base64
import hashlib
import os
import struct
import subprocess
import sys
import tempfile

from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import padding, rsa, utils
from cryptography.hazmat.primitives.ciphers.aead import AESGCM

INI = b"[config]\r\nurl1 = https://127.0.0.1:18443/a.exe\r\nurl2 = https://127.0.0.1:18443/b.exe\r\nver = 3.1\r\n"


# --- CNG key blobs -------------------------------------------------------------------------

def int_bytes(value, length):
    return value.to_bytes(length, "big")


def blob_public(numbers):
    size = (numbers.n.bit_length() + 7) // 8
    exponent = numbers.e.to_bytes((numbers.e.bit_length() + 7) // 8, "big")
    return struct.pack("<IIIIII", 0x31415352, numbers.n.bit_length(), len(exponent), size, 0, 0) + exponent + \
        int_bytes(numbers.n, size)


def blob_full_private(key):
    priv = key.private_numbers()
    n, e = priv.public_numbers.n, priv.public_numbers.e
    size = (n.bit_length() + 7) // 8
    half = size // 2
    exponent = e.to_bytes((e.bit_length() + 7) // 8, "big")
    fields = [int_bytes(v, half) for v in (priv.p, priv.q, priv.dmp1, priv.dmq1, priv.iqmp)]
    return struct.pack("<IIIIII", 0x33415352, n.bit_length(), len(exponent), size, half, half) + exponent + \
        int_bytes(n, size) + b"".join(fields) + int_bytes(priv.d, size)


def read_public_blob(blob):
    magic, _bits, e_len, n_len, _p1, _p2 = struct.unpack_from("<IIIIII", blob)
    assert magic == 0x31415352 and len(blob) == 24 + e_len + n_len, "not an RSAPUBLICBLOB"
    e = int.from_bytes(blob[24:24 + e_len], "big")
    n = int.from_bytes(blob[24 + e_len:], "big")
    return rsa.RSAPublicNumbers(e, n).public_key()


def read_full_private_blob(blob):
    magic, _bits, e_len, n_len, p1, p2 = struct.unpack_from("<IIIIII", blob)
    assert magic == 0x33415352, "not an RSAFULLPRIVATEBLOB"
    at = 24
    values = []
    for length in (e_len, n_len, p1, p2, p1, p2, p1, n_len):
        values.append(int.from_bytes(blob[at:at + length], "big"))
        at += length
    assert at == len(blob), "RSAFULLPRIVATEBLOB length"
    e, n, p, q, dp, dq, qinv, d = values
    return rsa.RSAPrivateNumbers(p, q, d, dp, dq, qinv, rsa.RSAPublicNumbers(e, n)).private_key()


def b64(data):
    return base64.b64encode(data)


def unb64(text):
    return base64.b64decode(b"".join(text.split()))


# --- the container -------------------------------------------------------------------------

OAEP = padding.OAEP(mgf=padding.MGF1(hashes.SHA256()), algorithm=hashes.SHA256(), label=None)


def seal(ini, unwrap_public, signer_private, salt=32, digest_of=None):
    digest = hashlib.sha256(ini if digest_of is None else digest_of).digest()
    signature = signer_private.sign(digest, padding.PSS(mgf=padding.MGF1(hashes.SHA256()), salt_length=salt),
                                    utils.Prehashed(hashes.SHA256()))
    content = digest + struct.pack("<I", len(signature)) + signature + ini
    key, nonce = os.urandom(32), os.urandom(12)
    sealed = AESGCM(key).encrypt(nonce, content, None)
    cipher, tag = sealed[:-16], sealed[-16:]
    wrapped = unwrap_public.encrypt(key, OAEP)
    return b"SFC1" + struct.pack("<IIIIQ", 3, len(wrapped), 12, 16, len(cipher)) + wrapped + nonce + tag + cipher


def open_sealed(data, unwrap_private, signer_public):
    assert data[:4] == b"SFC1", "magic"
    version, k, nonce_len, tag_len, c = struct.unpack_from("<IIIIQ", data, 4)
    assert (version, nonce_len, tag_len) == (3, 12, 16), "header"
    assert len(data) == 56 + k + c, "length"
    wrapped = data[28:28 + k]
    nonce = data[28 + k:40 + k]
    tag = data[40 + k:56 + k]
    cipher = data[56 + k:]
    key = unwrap_private.decrypt(wrapped, OAEP)
    assert len(key) == 32, "content key"
    content = AESGCM(key).decrypt(nonce, cipher + tag, None)
    digest, sig_len = content[:32], struct.unpack_from("<I", content, 32)[0]
    assert sig_len == 256, "signature length"
    signature, ini = content[36:292], content[292:]
    assert hashlib.sha256(ini).digest() == digest, "digest"
    signer_public.verify(signature, digest, padding.PSS(mgf=padding.MGF1(hashes.SHA256()), salt_length=32),
                         utils.Prehashed(hashes.SHA256()))
    return ini


# --- driving the packer --------------------------------------------------------------------

class Tool:
    def __init__(self, tool, emulator):
        self.prefix = ([emulator] if emulator else []) + [tool]
        self.windows = bool(emulator)

    def path(self, p):
        # Wine maps the Unix root to drive Z:.
        return "Z:" + p.replace("/", "\\") if self.windows else p

    def run(self, *args):
        return subprocess.run(self.prefix + list(args), stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)


def check(condition, what):
    if not condition:
        print("FAILED: " + what)
        sys.exit(1)
    print("ok: " + what)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", required=True)
    parser.add_argument("--emulator")
    args = parser.parse_args()
    tool = Tool(args.tool, args.emulator)

    with tempfile.TemporaryDirectory(prefix="au-crosscheck-") as work:
        def f(name):
            return os.path.join(work, name)

        def write(name, data):
            with open(f(name), "wb") as out:
                out.write(data)
            return tool.path(f(name))

        # Python seals, our code opens.
        unwrap = rsa.generate_private_key(public_exponent=65537, key_size=2048)
        signer = rsa.generate_private_key(public_exponent=65537, key_size=2048)
        unwrap_key = write("py_unwrap_private.b64", b64(blob_full_private(unwrap)))
        signer_key = write("py_signer_public.blob", blob_public(signer.public_key().public_numbers()))
        cases = [
            ("python container unpacks", seal(INI, unwrap.public_key(), signer), 0),
            ("python container with an empty payload verifies", seal(b"", unwrap.public_key(), signer), 0),
            ("salt of 20 bytes is refused", seal(INI, unwrap.public_key(), signer, salt=20), 27),
            ("digest of another text, validly signed, is refused",
             seal(INI, unwrap.public_key(), signer, digest_of=INI + b"x"), 21),
        ]
        for name, data, code in cases:
            container = write("py.cnf", data)
            result = tool.run("unpack", "--unwrap-key", unwrap_key, "--signer-key", signer_key, container, "-")
            if code == 0:
                check(result.returncode == 0 and result.stdout == (INI if "empty" not in name else b""),
                      name + " " + repr(result.stdout[:60]) + repr(result.stderr))
            else:
                check(result.returncode == 2 and result.stdout.startswith(b"result %d:" % code),
                      name + " " + repr(result.stdout))

        # Our code makes the keys and seals, Python opens.
        keys = f("keys")
        result = tool.run("keygen", tool.path(keys))
        check(result.returncode == 0, "cnfpack keygen " + repr(result.stderr))
        ini = write("in.ini", INI)
        container = f("ours.cnf")
        result = tool.run("pack", "--unwrap-key", tool.path(os.path.join(keys, "unwrap_public.blob")), "--signer-key",
                          tool.path(os.path.join(keys, "signer_private.blob")), ini, tool.path(container))
        check(result.returncode == 0, "cnfpack pack " + repr(result.stderr))

        def key_file(name):
            with open(os.path.join(keys, name), "rb") as fh:
                return fh.read()

        with open(container, "rb") as fh:
            ours = fh.read()
        b64_text = key_file("unwrap_private.b64")
        check(len(b64_text.strip()) == 1572, "unwrap key is 1572 Base64 characters")
        unwrap_private = read_full_private_blob(unb64(b64_text))
        signer_public = read_public_blob(key_file("signer_public.blob"))
        check(len(key_file("signer_public.blob")) == 283, "signer public blob is 283 bytes")
        check(open_sealed(ours, unwrap_private, signer_public) == INI, "packer's container opens in python")
        pem_signer = serialization.load_pem_private_key(key_file("signer_private.pem"), password=None)
        check(pem_signer.public_key().public_numbers() == signer_public.public_numbers(), "signer PEM matches blob")
        pem_unwrap = serialization.load_pem_private_key(key_file("unwrap_private.pem"), password=None)
        check(pem_unwrap.private_numbers() == unwrap_private.private_numbers(), "unwrap PEM matches blob")
        check(read_full_private_blob(key_file("signer_private.blob")).private_numbers() ==
              pem_signer.private_numbers(), "signer private blob matches PEM")


if __name__ == "__main__":
    main()
