#!/usr/bin/env python3
"""Makes the signed firmware image of the simulated AmbriAD board.

The image is a module in the CSS layout: a 644-byte header (module type 6,
161 header dwords, the maker's vendor ID, the signed size in dwords, the
RSA-2048 public key and a PKCS#1 v1.5 SHA-256 signature over header bytes
0-127 and the body), then the body. It is signed with a test key of this
project (icl/testdata/key1.pem by default, whose public half is the image
check's built-in key for the AmbriAD MAC type). Python's standard library
only: the PEM key is read with a small DER reader and signed with pow().

  make_ambri_flash.py --inc PATH   the C++ table the Ambri model lays into
                                   its flash ("flash_image": "signed")
  make_ambri_flash.py --bin PATH   the image as raw bytes
  --key PEM         the key that signs (default key1.pem)
  --header-key PEM  the key whose public half the header carries (default:
                    the signing key)

The private keys stay in icl/testdata with the tests; the product and the
model carry only the signed image.
"""
import argparse
import base64
import hashlib
import os
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DEFAULT_KEY = os.path.join(ROOT, "icl", "testdata", "key1.pem")
DEFAULT_INC = os.path.join(ROOT, "machine", "models", "ambri", "src", "ambri_signed_firmware.inc")

IMAGE_BYTES = 4096
HEADER_BYTES = 644
VENDOR_ID = 0x7E57
FIRMWARE_CODE_POINT = 0x200  # in 16-bit words: byte 0x400, inside the body
SHA256_DIGEST_INFO = bytes.fromhex("3031300d060960864801650304020105000420")


def der_read(data, at):
    """One DER element at `at`: (tag, value bytes, offset after it)."""
    tag = data[at]
    length = data[at + 1]
    at += 2
    if length & 0x80:
        count = length & 0x7F
        length = int.from_bytes(data[at:at + count], "big")
        at += count
    return tag, data[at:at + length], at + length


def der_sequence(data):
    tag, body, _ = der_read(data, 0)
    if tag != 0x30:
        raise ValueError("expected a DER sequence")
    items, at = [], 0
    while at < len(body):
        tag, value, at = der_read(body, at)
        items.append((tag, value))
    return items


def read_private_key(path):
    """(n, e, d) of an RSA private key in PKCS#8 or PKCS#1 PEM."""
    with open(path) as f:
        text = f.read()
    lines = [l for l in text.splitlines() if l and not l.startswith("-----")]
    der = base64.b64decode("".join(lines))
    items = der_sequence(der)
    if len(items) == 3 and items[2][0] == 0x04:  # PKCS#8: the key in an octet string
        items = der_sequence(items[2][1])
    numbers = [int.from_bytes(v, "big") for t, v in items if t == 0x02]
    n, e, d = numbers[1], numbers[2], numbers[3]
    if n.bit_length() != 2048:
        raise ValueError(path + ": not an RSA-2048 key")
    return n, e, d


def le32(value):
    return value.to_bytes(4, "little")


def build_image(sign_key, header_key):
    n, _, d = sign_key
    header_n, header_e, _ = header_key
    header = bytearray(HEADER_BYTES)
    header[0:4] = le32(6)  # module type
    header[4:8] = le32(161)  # header dwords
    header[16:20] = le32(VENDOR_ID)
    header[24:28] = le32(IMAGE_BYTES // 4)  # the signed size
    header[28:32] = le32(64)  # key dwords
    header[32:36] = le32(64)  # modulus dwords
    header[36:40] = le32(1)  # exponent dwords
    header[48:52] = le32(FIRMWARE_CODE_POINT)
    header[128:384] = header_n.to_bytes(256, "little")
    header[384:388] = le32(header_e)
    # The body: a fixed pattern, so the image is the same on every run.
    body = bytes((i * 7 + (i >> 8) * 13 + 0x5A) & 0xFF for i in range(IMAGE_BYTES - HEADER_BYTES))
    message = bytes(header[:128]) + body
    digest = hashlib.sha256(message).digest()
    encoded = b"\x00\x01" + b"\xff" * (256 - 3 - len(SHA256_DIGEST_INFO) - 32) + b"\x00"
    encoded += SHA256_DIGEST_INFO + digest
    signature = pow(int.from_bytes(encoded, "big"), d, n)
    header[388:644] = signature.to_bytes(256, "little")
    return bytes(header) + body


def write_inc(path, image, key_name):
    rows = []
    for at in range(0, len(image), 16):
        rows.append("    " + ", ".join("0x%02X" % b for b in image[at:at + 16]) + ",")
    with open(path, "w") as f:
        f.write("// The signed firmware image of the simulated AmbriAD board (%d bytes),\n"
                "// made by scripts/make_ambri_flash.py with %s. Do not edit.\n"
                % (len(image), key_name))
        f.write("\n".join(rows) + "\n")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--inc", help="write the model's C++ table here")
    parser.add_argument("--bin", help="write the raw image here")
    parser.add_argument("--key", default=DEFAULT_KEY, help="the signing key (PEM)")
    parser.add_argument("--header-key", help="the key the header names (PEM)")
    args = parser.parse_args()
    if not args.inc and not args.bin:
        args.inc = DEFAULT_INC
    sign_key = read_private_key(args.key)
    header_key = read_private_key(args.header_key) if args.header_key else sign_key
    image = build_image(sign_key, header_key)
    if args.inc:
        key_name = os.path.relpath(os.path.abspath(args.key), ROOT)
        write_inc(args.inc, image, key_name)
    if args.bin:
        with open(args.bin, "wb") as f:
            f.write(image)
    return 0


if __name__ == "__main__":
    sys.exit(main())
