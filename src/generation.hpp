// The lattice a schedule was generated on: its tenor, exactly as the caller
// gave it (twelve months and one year are different generations), and whether
// month ends snapped.
#pragma once

#include <cstdint>

#include "period.hpp"
#include "siphash.hpp"

namespace quelt {

struct Generation {
    Period tenor;
    bool end_of_month = false;

    friend constexpr bool operator==(const Generation&, const Generation&) = default;

    // Identifying bytes: the unit as 8 bytes, the length as 4, the flag as 1.
    void hash_into(SipHasher13& h) const {
        h.write_u64(static_cast<std::uint64_t>(tenor.unit));
        h.write_le<std::uint32_t>(static_cast<std::uint32_t>(tenor.length));
        h.write_u8(end_of_month ? 1 : 0);
    }
    std::int64_t hash() const {
        SipHasher13 h;
        hash_into(h);
        return h.finish_py();
    }
};

}  // namespace quelt
