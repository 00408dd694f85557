"""One private PKI for the TLS decision tests, made afresh by every server that uses it.

A root, an intermediate it signed, an old root and a copy of the root cross-signed by it (the
shape a public CA served in 2021: leaf, intermediate, the trusted root signed by an older
root), an unrelated certificate, and server certificates signed by the intermediate that are
each wrong in one way (or not at all). EC P-256 and SHA-256 unless a certificate's point is
another key or hash. Needs Debian's python3-cryptography (it still signs with SHA-1).
"""
import datetime
import ipaddress
import os
import warnings

from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ec, rsa
from cryptography.x509.oid import ExtendedKeyUsageOID, NameOID

DAY = datetime.timedelta(days=1)


def _name(text):
    return x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, text)])


def _ec_key():
    return ec.generate_private_key(ec.SECP256R1())


def _ca(subject, key, issuer, issuer_key, now, path_length=None):
    builder = (x509.CertificateBuilder().subject_name(subject).issuer_name(issuer)
               .public_key(key.public_key()).serial_number(x509.random_serial_number())
               .not_valid_before(now - DAY).not_valid_after(now + 2 * DAY)
               .add_extension(x509.BasicConstraints(ca=True, path_length=path_length), critical=True)
               .add_extension(x509.KeyUsage(digital_signature=False, content_commitment=False,
                                            key_encipherment=False, data_encipherment=False,
                                            key_agreement=False, key_cert_sign=True, crl_sign=True,
                                            encipher_only=False, decipher_only=False), critical=True)
               .add_extension(x509.SubjectKeyIdentifier.from_public_key(key.public_key()), critical=False))
    if issuer_key is not key:
        builder = builder.add_extension(
            x509.AuthorityKeyIdentifier.from_issuer_public_key(issuer_key.public_key()), critical=False)
    return builder.sign(issuer_key, hashes.SHA256())


# Server certificates: name -> how it differs from a good one.
LEAVES = {
    "good": {},
    "expired": {"not_before": -3, "not_after": -1},
    "not_yet_valid": {"not_before": 1, "not_after": 3},
    "wrong_host": {"san": [x509.DNSName("elsewhere.example"), x509.IPAddress(ipaddress.ip_address("127.0.0.2"))]},
    "cn_only": {"san": None, "cn": "127.0.0.1"},
    "ip_san": {"san": [x509.IPAddress(ipaddress.ip_address("127.0.0.1"))]},
    "dns_for_ip": {"san": [x509.DNSName("127.0.0.1")], "cn": "127.0.0.1"},
    "client_auth": {"eku": [ExtendedKeyUsageOID.CLIENT_AUTH]},
    "sha1": {"hash": "sha1"},
    "rsa1024": {"rsa": 1024},
    "wildcard_all": {"san": [x509.DNSName("*")]},
}


def _leaf(spec, issuer, issuer_key, now):
    key = rsa.generate_private_key(public_exponent=65537, key_size=spec["rsa"]) if "rsa" in spec else _ec_key()
    san = spec.get("san", [x509.IPAddress(ipaddress.ip_address("127.0.0.1")), x509.DNSName("localhost")])
    eku = spec.get("eku", [ExtendedKeyUsageOID.SERVER_AUTH])
    builder = (x509.CertificateBuilder().subject_name(_name(spec.get("cn", "AutoUpdate test server")))
               .issuer_name(issuer.subject).public_key(key.public_key())
               .serial_number(x509.random_serial_number())
               .not_valid_before(now + spec.get("not_before", -1) * DAY)
               .not_valid_after(now + spec.get("not_after", 2) * DAY)
               .add_extension(x509.BasicConstraints(ca=False, path_length=None), critical=True)
               .add_extension(x509.ExtendedKeyUsage(eku), critical=False)
               .add_extension(x509.AuthorityKeyIdentifier.from_issuer_public_key(issuer_key.public_key()),
                              critical=False))
    if san is not None:
        builder = builder.add_extension(x509.SubjectAlternativeName(san), critical=False)
    digest = hashes.SHA1() if spec.get("hash") == "sha1" else hashes.SHA256()
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")  # SHA-1 is the point of that certificate
        return builder.sign(issuer_key, digest), key


def _pem(cert):
    return cert.public_bytes(serialization.Encoding.PEM)


def make(folder):
    """Writes the PKI into folder. Returns (files, leaves, extras): files maps a published
    name to a path (root_pem, root_der, intermediate_der, cross_der, leaf_NAME_der); leaves maps a
    leaf name to (key path, [PEM of the leaf, PEM of the intermediate]); extras holds the PEM of
    the cross-signed root and of the unrelated certificate, to be sent after a chain."""
    os.makedirs(folder, exist_ok=True)
    now = datetime.datetime.now(datetime.timezone.utc)
    root_key, old_key, inter_key = _ec_key(), _ec_key(), _ec_key()
    root_name, old_name = _name("AutoUpdate test root"), _name("AutoUpdate test old root")
    root = _ca(root_name, root_key, root_name, root_key, now)
    old_root = _ca(old_name, old_key, old_name, old_key, now)
    cross = _ca(root_name, root_key, old_name, old_key, now)
    inter = _ca(_name("AutoUpdate test intermediate"), inter_key, root_name, root_key, now, path_length=0)
    other, _ = _leaf({"cn": "unrelated"}, old_root, old_key, now)

    files = {}

    def write(name, data):
        path = os.path.join(folder, name)
        with open(path, "wb") as f:
            f.write(data)
        return path

    files["root_pem"] = write("root.pem", _pem(root))
    for label, cert in (("root", root), ("intermediate", inter), ("cross", cross)):
        files[label + "_der"] = write(label + ".der", cert.public_bytes(serialization.Encoding.DER))
    leaves = {}
    for name, spec in LEAVES.items():
        cert, key = _leaf(spec, inter, inter_key, now)
        files[f"leaf_{name}_der"] = write(f"leaf_{name}.der", cert.public_bytes(serialization.Encoding.DER))
        key_path = write(f"leaf_{name}.key", key.private_bytes(serialization.Encoding.PEM,
                                                                 serialization.PrivateFormat.PKCS8,
                                                                 serialization.NoEncryption()))
        leaves[name] = (key_path, [_pem(cert), _pem(inter)])
    return files, leaves, {"cross": _pem(cross), "unrelated": _pem(other)}
