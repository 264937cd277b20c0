#include "builtin_calendars.hpp"

#include <array>

#include "easter.hpp"
#include "quoted_literal.hpp"

namespace quelt {

// ---- the Custom predicates -------------------------------------------------

bool nyse_november_tuesday(Date d) {
    if (d.weekday() != Weekday::Tue) return false;
    const YearMonthDay ymd = d.to_ymd();
    if (ymd.month != 11 || ymd.day < 2 || ymd.day > 8) return false;
    return ymd.year <= 1968 || ymd.year == 1972 || ymd.year == 1976 || ymd.year == 1980;
}

bool nyse_wednesdays_1968(Date d) {
    constexpr std::uint32_t start = Date::from_ymd(1968, 1, 1).value;
    constexpr std::uint32_t end = Date::from_ymd(1969, 1, 1).value;
    return d.weekday() == Weekday::Wed && d.value >= start + 162 && d.value < end;
}

bool government_bond_good_friday(Date d) {
    const YearMonthDay ymd = d.to_ymd();
    if (ymd.year < 1996 || ymd.day < 8) return false;
    const Year y{ymd.year};
    return d.value - y.start() + 4 == easter_monday_table[0][y.index()];
}

namespace {

// Each marker visits a superset of its predicate's days and lets the predicate decide.
void mark_nyse_november_tuesday(DayBits& bits) {
    for (std::uint32_t y = kFirstYear; y <= 1980; ++y)
        for (std::uint32_t day = 2; day <= 8; ++day)
            if (const Date d = Date::from_ymd(y, 11, day); nyse_november_tuesday(d)) bits.set(d.value);
}

void mark_nyse_wednesdays_1968(DayBits& bits) {
    for (std::uint32_t d = Date::from_ymd(1968, 1, 1).value; d < Date::from_ymd(1969, 1, 1).value; ++d)
        if (nyse_wednesdays_1968(Date{d})) bits.set(d);
}

void mark_government_bond_good_friday(DayBits& bits) {
    for (std::uint32_t y = 1996; y <= kLastYear; ++y) {
        const Year year{static_cast<std::uint16_t>(y)};
        const Date d{year.start() + easter_monday_table[0][year.index()] - 4};
        if (government_bond_good_friday(d)) bits.set(d.value);
    }
}

// ---- table vocabulary ------------------------------------------------------

constexpr Weekday Mon = Weekday::Mon, Thu = Weekday::Thu;

constexpr YearRange all = YearRange::full();
constexpr YearRange to(std::uint16_t y) { return {Year{kFirstYear}, Year{y}}; }
constexpr YearRange from(std::uint16_t y) { return {Year{y}, Year{kLastYear}}; }
constexpr YearRange between(std::uint16_t a, std::uint16_t b) { return {Year{a}, Year{b}}; }
constexpr YearRange only(std::uint16_t y) { return {Year{y}, Year{y}}; }

constexpr auto NONE = WeekendShift::None;
constexpr auto FORWARD = WeekendShift::Forward;
constexpr auto SUN_FORWARD = WeekendShift::SunForward;
constexpr auto SAT_BACK_SUN_FORWARD = WeekendShift::SatBackSunForward;

constexpr Rule fixed(std::uint8_t month, std::uint8_t day, WeekendShift shift, YearRange years = all) {
    return FixedRule{month, day, shift, years};
}
constexpr Rule nth(std::uint8_t n, Weekday weekday, std::uint8_t month, YearRange years = all) {
    return NthWeekdayRule{n, weekday, month, years};
}
constexpr Rule last(Weekday weekday, std::uint8_t month, YearRange years = all) {
    return LastWeekdayRule{weekday, month, years};
}
constexpr Rule easter(std::int16_t offset, YearRange years = all) {
    return EasterRule{offset, EasterMethod::Western, years};
}
constexpr Rule one_off(std::uint32_t y, std::uint32_t m, std::uint32_t d) {
    return OneOffRule{Date::from_ymd(y, m, d)};
}

// ---- the rules -------------------------------------------------------------

constexpr Rule kTarget[] = {
    fixed(1, 1, NONE),
    easter(-2, from(2000)),
    easter(1, from(2000)),
    fixed(5, 1, NONE, from(2000)),
    fixed(12, 25, NONE),
    fixed(12, 26, NONE, from(2000)),
    one_off(1998, 12, 31),
    one_off(1999, 12, 31),
    one_off(2001, 12, 31),
};

constexpr Rule kFranceExchange[] = {
    fixed(1, 1, NONE),   easter(-2),          easter(1),           fixed(5, 1, NONE),
    fixed(12, 24, NONE), fixed(12, 25, NONE), fixed(12, 26, NONE), fixed(12, 31, NONE),
};

constexpr Rule kFranceSettlement[] = {
    fixed(1, 1, NONE),   easter(1),          fixed(5, 1, NONE),   fixed(5, 8, NONE),
    easter(39),          easter(50),         fixed(7, 14, NONE),  fixed(8, 15, NONE),
    fixed(11, 1, NONE),  fixed(11, 11, NONE), fixed(12, 25, NONE),
};

constexpr Rule kUkSettlement[] = {
    fixed(1, 1, FORWARD),
    easter(-2),
    easter(1),
    nth(1, Mon, 5, to(1994)),
    nth(1, Mon, 5, between(1996, 2019)),
    nth(1, Mon, 5, from(2021)),
    one_off(1995, 5, 8),
    one_off(2020, 5, 8),
    last(Mon, 5, to(2001)),
    last(Mon, 5, between(2003, 2011)),
    last(Mon, 5, between(2013, 2021)),
    last(Mon, 5, from(2023)),
    one_off(2002, 6, 3),
    one_off(2002, 6, 4),
    one_off(2012, 6, 4),
    one_off(2012, 6, 5),
    one_off(2022, 6, 2),
    one_off(2022, 6, 3),
    last(Mon, 8),
    fixed(12, 25, FORWARD),
    fixed(12, 26, FORWARD),
    one_off(2022, 9, 19),
    one_off(2023, 5, 8),
    one_off(1999, 12, 31),
    // The special bank holidays of 1977 (Silver Jubilee), 1981 (royal
    // wedding) and 2011 (royal wedding).
    one_off(1977, 6, 7),
    one_off(1981, 7, 29),
    one_off(2011, 4, 29),
};

// Martin Luther King Day was first observed in 1986.
constexpr std::uint16_t kFirstMlkDay = 1986;

constexpr Rule kFederalReserve[] = {
    fixed(1, 1, SUN_FORWARD),
    nth(3, Mon, 1, from(kFirstMlkDay)),
    fixed(2, 22, SAT_BACK_SUN_FORWARD, to(1970)),
    nth(3, Mon, 2, from(1971)),
    fixed(5, 30, SAT_BACK_SUN_FORWARD, to(1970)),
    last(Mon, 5, from(1971)),
    fixed(6, 19, SUN_FORWARD, from(2022)),
    fixed(7, 4, SUN_FORWARD),
    nth(1, Mon, 9),
    nth(2, Mon, 10, from(1971)),
    fixed(11, 11, SUN_FORWARD, to(1970)),
    nth(4, Mon, 10, between(1971, 1977)),
    fixed(11, 11, SUN_FORWARD, from(1978)),
    nth(4, Thu, 11),
    fixed(12, 25, SUN_FORWARD),
};

constexpr Rule kGovernmentBond[] = {
    fixed(1, 1, SUN_FORWARD),
    nth(3, Mon, 1, from(kFirstMlkDay)),
    fixed(2, 22, SAT_BACK_SUN_FORWARD, to(1970)),
    nth(3, Mon, 2, from(1971)),
    easter(-2, to(1995)),
    CustomRule{government_bond_good_friday, mark_government_bond_good_friday},
    fixed(5, 30, SAT_BACK_SUN_FORWARD, to(1970)),
    last(Mon, 5, from(1971)),
    fixed(6, 19, SAT_BACK_SUN_FORWARD, from(2022)),
    fixed(7, 4, SAT_BACK_SUN_FORWARD),
    nth(1, Mon, 9),
    nth(2, Mon, 10, from(1971)),
    fixed(11, 11, SUN_FORWARD, to(1970)),
    nth(4, Mon, 10, between(1971, 1977)),
    fixed(11, 11, SUN_FORWARD, from(1978)),
    nth(4, Thu, 11),
    fixed(12, 25, SAT_BACK_SUN_FORWARD),
    one_off(2004, 6, 11),
    one_off(2012, 10, 30),
    one_off(2018, 12, 5),
};

constexpr Rule kNerc[] = {
    fixed(1, 1, SUN_FORWARD),
    fixed(5, 30, SAT_BACK_SUN_FORWARD, to(1970)),
    last(Mon, 5, from(1971)),
    fixed(7, 4, SUN_FORWARD),
    nth(1, Mon, 9),
    nth(4, Thu, 11),
    fixed(12, 25, SUN_FORWARD),
};

constexpr Rule kNyse[] = {
    fixed(1, 1, SUN_FORWARD),
    nth(3, Mon, 1, from(1998)),
    fixed(2, 22, SAT_BACK_SUN_FORWARD, to(1970)),
    nth(3, Mon, 2, from(1971)),
    easter(-2),
    fixed(5, 30, SAT_BACK_SUN_FORWARD, to(1970)),
    last(Mon, 5, from(1971)),
    fixed(6, 19, SAT_BACK_SUN_FORWARD, from(2022)),
    fixed(7, 4, SAT_BACK_SUN_FORWARD),
    nth(1, Mon, 9),
    nth(4, Thu, 11),
    fixed(12, 25, SAT_BACK_SUN_FORWARD),
    CustomRule{nyse_november_tuesday, mark_nyse_november_tuesday},
    fixed(10, 29, NONE, only(2012)),
    fixed(10, 30, NONE, only(2012)),
    fixed(9, 11, NONE, only(2001)),
    fixed(9, 12, NONE, only(2001)),
    fixed(9, 13, NONE, only(2001)),
    fixed(9, 14, NONE, only(2001)),
    one_off(1954, 12, 24),
    one_off(1956, 12, 24),
    one_off(1958, 12, 26),
    one_off(1961, 5, 29),
    one_off(1963, 11, 25),
    one_off(1965, 12, 24),
    one_off(1968, 4, 9),
    one_off(1968, 7, 5),
    one_off(1969, 2, 10),
    one_off(1969, 3, 31),
    one_off(1969, 7, 21),
    one_off(1972, 12, 28),
    one_off(1973, 1, 25),
    one_off(1977, 7, 14),
    one_off(1985, 9, 27),
    one_off(1994, 4, 27),
    one_off(2004, 6, 11),
    one_off(2007, 1, 2),
    one_off(2018, 12, 5),
    one_off(2025, 1, 9),
    CustomRule{nyse_wednesdays_1968, mark_nyse_wednesdays_1968},
};

constexpr Rule kUsSettlement[] = {
    fixed(1, 1, SAT_BACK_SUN_FORWARD),
    nth(3, Mon, 1, from(kFirstMlkDay)),
    fixed(2, 22, SAT_BACK_SUN_FORWARD, to(1970)),
    nth(3, Mon, 2, from(1971)),
    fixed(5, 30, SAT_BACK_SUN_FORWARD, to(1970)),
    last(Mon, 5, from(1971)),
    fixed(6, 19, SAT_BACK_SUN_FORWARD, from(2022)),
    fixed(7, 4, SAT_BACK_SUN_FORWARD),
    nth(1, Mon, 9),
    nth(2, Mon, 10, from(1971)),
    fixed(11, 11, SAT_BACK_SUN_FORWARD, to(1970)),
    nth(4, Mon, 10, between(1971, 1977)),
    fixed(11, 11, SAT_BACK_SUN_FORWARD, from(1978)),
    nth(4, Thu, 11),
    fixed(12, 25, SAT_BACK_SUN_FORWARD),
};

constexpr Rule kSofr[] = {
    fixed(1, 1, SUN_FORWARD),
    nth(3, Mon, 1, from(kFirstMlkDay)),
    fixed(2, 22, SAT_BACK_SUN_FORWARD, to(1970)),
    nth(3, Mon, 2, from(1971)),
    easter(-2),
    fixed(5, 30, SAT_BACK_SUN_FORWARD, to(1970)),
    last(Mon, 5, from(1971)),
    fixed(6, 19, SAT_BACK_SUN_FORWARD, from(2022)),
    fixed(7, 4, SAT_BACK_SUN_FORWARD),
    nth(1, Mon, 9),
    nth(2, Mon, 10, from(1971)),
    fixed(11, 11, SUN_FORWARD, to(1970)),
    nth(4, Mon, 10, between(1971, 1977)),
    fixed(11, 11, SUN_FORWARD, from(1978)),
    nth(4, Thu, 11),
    fixed(12, 25, SAT_BACK_SUN_FORWARD),
    one_off(2004, 6, 11),
    one_off(2012, 10, 30),
    one_off(2018, 12, 5),
};

// ---- the table ---------------------------------------------------------------

template <std::size_t I>
const Calendar& entry_calendar();

constexpr std::array<BuiltinCalendar, 12> kBuiltins = {{
    {"NULL_CALENDAR", "Null calendar", {}, Weekend{}, entry_calendar<0>},
    {"TARGET", "TARGET", kTarget, kSatSun, entry_calendar<1>},
    {"WEEKENDS_ONLY", "Weekends only", {}, kSatSun, entry_calendar<2>},
    {"france::EXCHANGE", "France exchange", kFranceExchange, kSatSun, entry_calendar<3>},
    {"france::SETTLEMENT", "France settlement", kFranceSettlement, kSatSun, entry_calendar<4>},
    {"uk::SETTLEMENT", "UK settlement", kUkSettlement, kSatSun, entry_calendar<5>},
    {"us::FEDERAL_RESERVE", "Federal Reserve Bankwire System", kFederalReserve, kSatSun, entry_calendar<6>},
    {"us::GOVERNMENT_BOND", "US government bond market", kGovernmentBond, kSatSun, entry_calendar<7>},
    {"us::NERC", "North American Energy Reliability Council", kNerc, kSatSun, entry_calendar<8>},
    {"us::NYSE", "New York stock exchange", kNyse, kSatSun, entry_calendar<9>},
    {"us::SETTLEMENT", "US settlement", kUsSettlement, kSatSun, entry_calendar<10>},
    {"us::SOFR", "SOFR fixing calendar", kSofr, kSatSun, entry_calendar<11>},
}};

// A function-local static per entry: built on first use, once, even when many
// threads ask at the same moment.
template <std::size_t I>
const Calendar& entry_calendar() {
    static const Calendar calendar = [] {
        const BuiltinCalendar& e = kBuiltins[I];
        return CalendarBuilder(std::string(e.name), e.weekend, e.rules).build();
    }();
    return calendar;
}

}  // namespace

std::span<const BuiltinCalendar> builtin_calendars() { return kBuiltins; }

std::expected<const BuiltinCalendar*, std::string> find_builtin_calendar(std::string_view path) {
    for (const BuiltinCalendar& e : kBuiltins)
        if (e.path.size() == path.size() && e.path == path) return &e;
    std::string message = "no built-in calendar named ";
    append_quoted_literal(message, path);
    return std::unexpected(std::move(message));
}

}  // namespace quelt
