// SipHash-1-3 with a zero key, fed incrementally: every __hash__ of the module
// hashes a byte stream of its own through this.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace quelt {

// C compression and D finalisation rounds; the module uses 1-3 with a zero key.
template <int C, int D>
class SipHasher {
public:
    SipHasher() = default;
    SipHasher(std::uint64_t k0, std::uint64_t k1) {
        v0_ ^= k0; v1_ ^= k1; v2_ ^= k0; v3_ ^= k1;
    }

    void write(const void* data, std::size_t n) {
        const auto* p = static_cast<const unsigned char*>(data);
        total_ += n;
        while (n > 0) {
            tail_ |= std::uint64_t{*p++} << (8 * ntail_);
            --n;
            if (++ntail_ == 8) {
                compress(tail_);
                tail_ = 0;
                ntail_ = 0;
            }
        }
    }
    void write_u8(std::uint8_t v) { write(&v, 1); }
    template <class T>
    void write_le(T v) {  // little-endian, T's own width
        unsigned char b[sizeof(T)];
        auto u = static_cast<std::uint64_t>(v);
        for (std::size_t i = 0; i < sizeof(T); ++i) b[i] = static_cast<unsigned char>(u >> (8 * i));
        write(b, sizeof(T));
    }
    void write_u64(std::uint64_t v) { write_le<std::uint64_t>(v); }
    // A text: its UTF-8 bytes and one 0xFF byte.
    void write_str(std::string_view s) {
        write(s.data(), s.size());
        write_u8(0xFF);
    }

    std::uint64_t finish() const {
        std::uint64_t v0 = v0_, v1 = v1_, v2 = v2_, v3 = v3_;
        const std::uint64_t b = (static_cast<std::uint64_t>(total_) << 56) | tail_;
        v3 ^= b;
        for (int i = 0; i < C; ++i) round(v0, v1, v2, v3);
        v0 ^= b;
        v2 ^= 0xff;
        for (int i = 0; i < D; ++i) round(v0, v1, v2, v3);
        return v0 ^ v1 ^ v2 ^ v3;
    }

    // The interpreter's hash: signed, with -1 reserved.
    std::int64_t finish_py() const {
        auto h = static_cast<std::int64_t>(finish());
        return h == -1 ? -2 : h;
    }

private:
    static constexpr std::uint64_t rotl(std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }
    static void round(std::uint64_t& v0, std::uint64_t& v1, std::uint64_t& v2, std::uint64_t& v3) {
        v0 += v1; v1 = rotl(v1, 13); v1 ^= v0; v0 = rotl(v0, 32);
        v2 += v3; v3 = rotl(v3, 16); v3 ^= v2;
        v0 += v3; v3 = rotl(v3, 21); v3 ^= v0;
        v2 += v1; v1 = rotl(v1, 17); v1 ^= v2; v2 = rotl(v2, 32);
    }
    void compress(std::uint64_t m) {
        v3_ ^= m;
        for (int i = 0; i < C; ++i) round(v0_, v1_, v2_, v3_);
        v0_ ^= m;
    }

    // Key (0, 0): the initial state is the bare constants.
    std::uint64_t v0_ = 0x736f6d6570736575ULL;
    std::uint64_t v1_ = 0x646f72616e646f6dULL;
    std::uint64_t v2_ = 0x6c7967656e657261ULL;
    std::uint64_t v3_ = 0x7465646279746573ULL;
    std::uint64_t tail_ = 0;
    std::size_t ntail_ = 0;
    std::size_t total_ = 0;
};

using SipHasher13 = SipHasher<1, 3>;

}  // namespace quelt
