"""A plain SipHash, written from the algorithm's paper, to check the module's hashes against."""

MASK = (1 << 64) - 1


def _rotl(x, b):
    return ((x << b) | (x >> (64 - b))) & MASK


def siphash(data: bytes, key: bytes = bytes(16), c_rounds: int = 1, d_rounds: int = 3) -> int:
    k0 = int.from_bytes(key[:8], "little")
    k1 = int.from_bytes(key[8:], "little")
    v = [0x736F6D6570736575 ^ k0, 0x646F72616E646F6D ^ k1, 0x6C7967656E657261 ^ k0, 0x7465646279746573 ^ k1]

    def sipround():
        v[0] = (v[0] + v[1]) & MASK
        v[1] = _rotl(v[1], 13) ^ v[0]
        v[0] = _rotl(v[0], 32)
        v[2] = (v[2] + v[3]) & MASK
        v[3] = _rotl(v[3], 16) ^ v[2]
        v[0] = (v[0] + v[3]) & MASK
        v[3] = _rotl(v[3], 21) ^ v[0]
        v[2] = (v[2] + v[1]) & MASK
        v[1] = _rotl(v[1], 17) ^ v[2]
        v[2] = _rotl(v[2], 32)

    def compress(m):
        v[3] ^= m
        for _ in range(c_rounds):
            sipround()
        v[0] ^= m

    full = len(data) - len(data) % 8
    for i in range(0, full, 8):
        compress(int.from_bytes(data[i:i + 8], "little"))
    compress(int.from_bytes(data[full:], "little") | ((len(data) & 0xFF) << 56))
    v[2] ^= 0xFF
    for _ in range(d_rounds):
        sipround()
    return v[0] ^ v[1] ^ v[2] ^ v[3]


def py_hash(data: bytes) -> int:
    """SipHash-1-3 with a zero key, read as signed, with -1 reserved as the interpreter does."""
    h = siphash(data)
    if h >= 1 << 63:
        h -= 1 << 64
    return -2 if h == -1 else h


def text(s: str) -> bytes:
    """A text in a hash stream: its UTF-8 bytes and one 0xFF byte."""
    return s.encode() + b"\xff"
