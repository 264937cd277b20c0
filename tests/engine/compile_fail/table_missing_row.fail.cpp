// A closed set's table without a row for one of its members: a lookup of that
// member would have no row to answer with.
// expect: Tenor: no row for member 6 \(Bimonthly\): every member needs exactly one row
#include "enum_names.hpp"

namespace quelt {

enum class Tenor : std::uint16_t { Annual = 1, Semiannual = 2, Quarterly = 4, Bimonthly = 6, Monthly = 12 };
template <>
inline constexpr Tenor last_member<Tenor> = Tenor::Monthly;

template <>
struct ClosedSet<Tenor> {
    static constexpr std::string_view name = "Tenor";
    static constexpr EnumMember<Tenor> members[] = {
        {Tenor::Annual, "ANNUAL", "Annual", {}},
        {Tenor::Semiannual, "SEMIANNUAL", "Semiannual", {}},
        {Tenor::Quarterly, "QUARTERLY", "Quarterly", {}},
#ifndef QUELT_COMPILE_FAIL
        {Tenor::Bimonthly, "BIMONTHLY", "Bimonthly", {}},
#endif
        {Tenor::Monthly, "MONTHLY", "Monthly", {}},
    };
};

}  // namespace quelt

std::string_view monthly() { return quelt::display_name(quelt::Tenor::Monthly); }
