// Two rows of a closed set's table with their names swapped: each member would
// print, hash and pickle as the other.
// expect: Tenor: row 2 \(Semiannual\): display name [^\n]*Quarterly[^\n]*: the display name is the member[^\n]*s name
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
#ifdef QUELT_COMPILE_FAIL
        {Tenor::Semiannual, "QUARTERLY", "Quarterly", {}},
        {Tenor::Quarterly, "SEMIANNUAL", "Semiannual", {}},
#else
        {Tenor::Semiannual, "SEMIANNUAL", "Semiannual", {}},
        {Tenor::Quarterly, "QUARTERLY", "Quarterly", {}},
#endif
    };
};

}  // namespace quelt

std::string_view semiannual() { return quelt::display_name(quelt::Tenor::Semiannual); }
