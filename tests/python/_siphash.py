"""A plain-Python SipHash-1-3, to check hashes against their documented byte streams."""


def siphash13(data: bytes) -> int:
    """SipHash-1-3 with a zero key, read as signed, -1 becoming -2."""
    mask = (1 << 64) - 1

    def rotl(x, b):
        return ((x << b) | (x >> (64 - b))) & mask

    v0, v1, v2, v3 = 0x736F6D6570736575, 0x646F72616E646F6D, 0x6C7967656E657261, 0x7465646279746573

    def rnd():
        nonlocal v0, v1, v2, v3
        v0 = (v0 + v1) & mask; v1 = rotl(v1, 13) ^ v0; v0 = rotl(v0, 32)
        v2 = (v2 + v3) & mask; v3 = rotl(v3, 16) ^ v2
        v0 = (v0 + v3) & mask; v3 = rotl(v3, 21) ^ v0
        v2 = (v2 + v1) & mask; v1 = rotl(v1, 17) ^ v2; v2 = rotl(v2, 32)

    n = len(data)
    tail = n - n % 8
    for i in range(0, tail, 8):
        m = int.from_bytes(data[i:i + 8], "little")
        v3 ^= m; rnd(); v0 ^= m
    b = ((n & 0xFF) << 56) | int.from_bytes(data[tail:], "little")
    v3 ^= b; rnd(); v0 ^= b
    v2 ^= 0xFF
    for _ in range(3):
        rnd()
    h = v0 ^ v1 ^ v2 ^ v3
    if h >= 1 << 63:
        h -= 1 << 64
    return -2 if h == -1 else h
