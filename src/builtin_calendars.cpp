#include "builtin_calendars.hpp"

#include <array>
#include <utility>

#include "easter.hpp"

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
//
// Each one-off row names its event.  The US tables open with how they differ
// from kUsSettlement, the federal holidays with Saturday holidays observed on
// the Friday before; builtin_calendars_test pins exactly those differences.

constexpr Rule kTarget[] = {
    fixed(1, 1, NONE),
    easter(-2, from(2000)),
    easter(1, from(2000)),
    fixed(5, 1, NONE, from(2000)),
    fixed(12, 25, NONE),
    fixed(12, 26, NONE, from(2000)),
    one_off(1998, 12, 31),  // closed for the changeover to the euro
    one_off(1999, 12, 31),  // the millennium changeover
    one_off(2001, 12, 31),  // the euro cash changeover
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
    one_off(1995, 5, 8),  // early May bank holiday moved to VE Day, 50th anniversary
    one_off(2020, 5, 8),  // early May bank holiday moved to VE Day, 75th anniversary
    last(Mon, 5, to(2001)),
    last(Mon, 5, between(2003, 2011)),
    last(Mon, 5, between(2013, 2021)),
    last(Mon, 5, from(2023)),
    one_off(2002, 6, 3),  // spring bank holiday moved for the Golden Jubilee
    one_off(2002, 6, 4),  // the Golden Jubilee
    one_off(2012, 6, 4),  // spring bank holiday moved for the Diamond Jubilee
    one_off(2012, 6, 5),  // the Diamond Jubilee
    one_off(2022, 6, 2),  // spring bank holiday moved for the Platinum Jubilee
    one_off(2022, 6, 3),  // the Platinum Jubilee
    last(Mon, 8),
    fixed(12, 25, FORWARD),
    fixed(12, 26, FORWARD),
    one_off(2022, 9, 19),  // the state funeral of Queen Elizabeth II
    one_off(2023, 5, 8),   // the coronation of King Charles III
    one_off(1999, 12, 31),  // the millennium
    one_off(1977, 6, 7),   // the Silver Jubilee
    one_off(1981, 7, 29),  // the wedding of the Prince of Wales
    one_off(2011, 4, 29),  // the wedding of Prince William
};

// Martin Luther King Day was first observed in 1986.
constexpr std::uint16_t kFirstMlkDay = 1986;

// Settlement's holidays, but 1 January, 19 June, 4 July, 11 November and
// 25 December move only off a Sunday (SUN_FORWARD): a Saturday holiday is not
// observed on the Friday before.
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

// Settlement's holidays, with 1 January and 11 November moving only off a
// Sunday; adds Good Friday (to 1995 always, from 1996 only when it falls on
// the 8th or later: government_bond_good_friday) and three market closings.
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
    one_off(2004, 6, 11),   // national day of mourning for President Reagan
    one_off(2012, 10, 30),  // Hurricane Sandy
    one_off(2018, 12, 5),   // national day of mourning for President George H. W. Bush
};

// Six of Settlement's holidays: New Year, Memorial Day, Independence Day,
// Labor Day, Thanksgiving and Christmas, with 1 January, 4 July and
// 25 December moving only off a Sunday.  No Martin Luther King Day,
// Washington's Birthday, Juneteenth, Columbus Day or Veterans Day.
constexpr Rule kNerc[] = {
    fixed(1, 1, SUN_FORWARD),
    fixed(5, 30, SAT_BACK_SUN_FORWARD, to(1970)),
    last(Mon, 5, from(1971)),
    fixed(7, 4, SUN_FORWARD),
    nth(1, Mon, 9),
    nth(4, Thu, 11),
    fixed(12, 25, SUN_FORWARD),
};

// Settlement's holidays with 1 January moving only off a Sunday and Martin
// Luther King Day only from 1998; no Columbus Day and no Veterans Day; adds
// Good Friday, Election Day (nyse_november_tuesday), the Wednesdays of 1968
// and the closings below.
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
    // Two ways to write a one-day closing, on purpose: these six are one-year
    // Fixed rules and the closings further down OneOff rules.  Both mark the
    // same single day, but a rule's kind is visible (Calendar.rules, repr,
    // equality, a custom calendar's pickle), so each keeps the form this
    // table has always had rather than one made uniform.
    fixed(10, 29, NONE, only(2012)),  // Hurricane Sandy
    fixed(10, 30, NONE, only(2012)),  // Hurricane Sandy
    fixed(9, 11, NONE, only(2001)),   // the September 11 attacks, to the 14th
    fixed(9, 12, NONE, only(2001)),
    fixed(9, 13, NONE, only(2001)),
    fixed(9, 14, NONE, only(2001)),
    one_off(1954, 12, 24),  // Christmas Eve
    one_off(1956, 12, 24),  // Christmas Eve
    one_off(1958, 12, 26),  // the day after Christmas
    one_off(1961, 5, 29),   // the day before Memorial Day
    one_off(1963, 11, 25),  // the funeral of President Kennedy
    one_off(1965, 12, 24),  // Christmas Eve
    one_off(1968, 4, 9),    // national day of mourning for Martin Luther King Jr.
    one_off(1968, 7, 5),    // the day after Independence Day
    one_off(1969, 2, 10),   // a snowstorm
    one_off(1969, 3, 31),   // the funeral of President Eisenhower
    one_off(1969, 7, 21),   // the first Moon landing
    one_off(1972, 12, 28),  // the funeral of President Truman
    one_off(1973, 1, 25),   // the funeral of President Johnson
    one_off(1977, 7, 14),   // the New York City blackout
    one_off(1985, 9, 27),   // Hurricane Gloria
    one_off(1994, 4, 27),   // the funeral of President Nixon
    one_off(2004, 6, 11),   // national day of mourning for President Reagan
    one_off(2007, 1, 2),    // national day of mourning for President Ford
    one_off(2018, 12, 5),   // national day of mourning for President George H. W. Bush
    one_off(2025, 1, 9),    // national day of mourning for President Carter
    // Closed every Wednesday from 12 June 1968 to clear the paperwork backlog.
    CustomRule{nyse_wednesdays_1968, mark_nyse_wednesdays_1968},
};

// The federal holidays; a Saturday holiday is observed on the Friday before,
// a Sunday one on the Monday after (SAT_BACK_SUN_FORWARD).  The other US
// tables are described against this one.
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

// Settlement's holidays, with 1 January and 11 November moving only off a
// Sunday; adds Good Friday and three market closings.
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
    one_off(2004, 6, 11),   // national day of mourning for President Reagan
    one_off(2012, 10, 30),  // Hurricane Sandy
    one_off(2018, 12, 5),   // national day of mourning for President George H. W. Bush
};

// ---- the table ---------------------------------------------------------------

// The entries in table order, each without its shared calendar: an entry's
// position alone decides which function-local static holds its Calendar.
constexpr BuiltinCalendar kEntries[] = {
    {"NULL_CALENDAR", "Null calendar", {}, Weekend{}},
    {"TARGET", "TARGET", kTarget, kSatSun},
    {"WEEKENDS_ONLY", "Weekends only", {}, kSatSun},
    {"france::EXCHANGE", "France exchange", kFranceExchange, kSatSun},
    {"france::SETTLEMENT", "France settlement", kFranceSettlement, kSatSun},
    {"uk::SETTLEMENT", "UK settlement", kUkSettlement, kSatSun},
    {"us::FEDERAL_RESERVE", "Federal Reserve Bankwire System", kFederalReserve, kSatSun},
    {"us::GOVERNMENT_BOND", "US government bond market", kGovernmentBond, kSatSun},
    {"us::NERC", "North American Energy Reliability Council", kNerc, kSatSun},
    {"us::NYSE", "New York stock exchange", kNyse, kSatSun},
    {"us::SETTLEMENT", "US settlement", kUsSettlement, kSatSun},
    {"us::SOFR", "SOFR fixing calendar", kSofr, kSatSun},
};

// The lookup compares whole paths in any order, so no two may be equal.
constexpr bool paths_distinct() {
    for (std::size_t i = 0; i < std::size(kEntries); ++i)
        for (std::size_t j = 0; j < i; ++j)
            if (kEntries[i].path == kEntries[j].path) return false;
    return true;
}
static_assert(paths_distinct(), "every built-in calendar has its own path");

template <std::size_t I>
const Calendar& entry_calendar();

template <std::size_t... I>
constexpr std::array<BuiltinCalendar, sizeof...(I)> with_shared_calendars(std::index_sequence<I...>) {
    std::array<BuiltinCalendar, sizeof...(I)> table{kEntries[I]...};
    ((table[I].shared_calendar = entry_calendar<I>), ...);
    return table;
}

constexpr auto kBuiltins = with_shared_calendars(std::make_index_sequence<std::size(kEntries)>{});

// A function-local static per entry: built on first use, once, even when many
// threads ask at the same moment.
template <std::size_t I>
const Calendar& entry_calendar() {
    static const Calendar calendar = [] {
        const BuiltinCalendar& e = kEntries[I];
        return CalendarBuilder(std::string(e.name), e.weekend, e.rules).build();
    }();
    return calendar;
}

}  // namespace

std::span<const BuiltinCalendar> builtin_calendars() { return kBuiltins; }

const BuiltinCalendar* find_builtin_calendar(std::string_view path) {
    for (const BuiltinCalendar& e : kBuiltins)
        if (e.path.size() == path.size() && e.path == path) return &e;
    return nullptr;
}

}  // namespace quelt
