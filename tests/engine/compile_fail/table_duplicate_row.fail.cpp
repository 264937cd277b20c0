// A closed set's table with two rows for one member (one pasted over another's
// value): which of them a lookup answers is an accident of their order.
// expect: Tenor: rows 2 and 3 both hold member 2 \(Semiannual\): every member needs exactly one row
#include "enum_names.hpp"

namespace quelt {

enum class Tenor : std::uint16_t { Annual = 1, Semiannual = 2, Quarterly = 4 };
template <>
inline constexpr Tenor last_member<Tenor> = Tenor::Quarterly;

template <>
struct ClosedSet<Tenor> {
    static constexpr std::string_view name = "Tenor";
    static constexpr EnumMember<Tenor> members[] = {
        {Tenor::Annual, "ANNUAL", "Annual", {}},
        {Tenor::Semiannual, "SEMIANNUAL", "Semiannual", {}},
#ifdef QUELT_COMPILE_FAIL
        {Tenor::Semiannual, "QUARTERLY", "Quarterly", {}},
#else
        {Tenor::Quarterly, "QUARTERLY", "Quarterly", {}},
#endif
    };
};

}  // namespace quelt

std::string_view quarterly() { return quelt::attribute_name(quelt::Tenor::Quarterly); }
