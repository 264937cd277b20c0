#include "day_table.hpp"

#include <utility>

#include "enum_names.hpp"

namespace quelt {

namespace {

using Word = std::uint64_t;

// kWeekdayWords[w - 1][i % 7]: the bits of word i that fall on ISO weekday w.
// 64 = 1 (mod 7), so the pattern repeats every seven words.
constexpr std::array<std::array<Word, 7>, 7> make_weekday_words() {
    std::array<std::array<Word, 7>, 7> t{};
    for (std::uint32_t r = 0; r < 7; ++r)
        for (std::uint32_t b = 0; b < 64; ++b)
            t[std::to_underlying(Date{64 * r + b}.weekday()) - 1u][r] |= Word{1} << b;
    return t;
}
constexpr auto kWeekdayWords = make_weekday_words();

// The bits of word i that fall on weekday w.
constexpr Word weekday_bits(Weekday w, std::size_t i) { return kWeekdayWords[std::to_underlying(w) - 1u][i % 7]; }

// The weekend holidays of Fixed rules that may earn a substitute, as flags per
// day (the HolidayWindow flags of the reference, for every day at once).
struct Observance {
    DayBits satback;  // a weekend Saturday holding a SatBackSunForward holiday
    DayBits fwd_any;  // a weekend Saturday or Sunday with forward level >= 1
    DayBits fwd_two;  // ... with level 2 (a Forward holiday)
};

void note_weekend_holiday(Observance& o, const FixedRule& r, Date n, Weekend weekend) {
    const Weekday w = n.weekday();
    if (r.shift == WeekendShift::None || !weekend.contains(w)) return;
    if (w == Weekday::Sun) {
        o.fwd_any.set(n.value);
        if (r.shift == WeekendShift::Forward) o.fwd_two.set(n.value);
    } else if (w == Weekday::Sat) {
        if (r.shift == WeekendShift::SatBackSunForward) o.satback.set(n.value);
        if (r.shift == WeekendShift::Forward) {
            o.fwd_any.set(n.value);
            o.fwd_two.set(n.value);
        }
    }
}

// Bit d of the result is bit d - k of x (k in 1..63): the flag of k days before.
inline Word days_before(const DayBits::Words& x, std::size_t i, unsigned k) {
    return (x[i] << k) | (i > 0 ? x[i - 1] >> (64 - k) : 0);
}
// Bit d of the result is bit d + 1 of x: the flag of the next day.
inline Word day_after(const DayBits::Words& x, std::size_t i) {
    return (x[i] >> 1) | (i + 1 < kDayWords ? x[i + 1] << 63 : 0);
}

}  // namespace

std::shared_ptr<const DayTable> DayTable::build(std::span<const Rule> rules, Weekend weekend) {
    auto table = std::make_shared<DayTable>();
    DayBits natural;  // natural dates and Custom days: a holiday whatever the weekday
    Observance obs;

    for (const Rule& rule : rules) {
        switch (rule.kind()) {
        case RuleKind::Custom: {
            const CustomRule& c = rule.custom();
            if (c.marker != nullptr) {
                c.marker(natural);
            } else {
                for (std::uint32_t d = 0; d < kDayCount; ++d)
                    if (c.predicate(Date{d})) natural.set(d);
            }
            break;
        }
        case RuleKind::OneOff:
            natural.set(rule.one_off().day.value);
            break;
        default: {
            YearRange years = rule.kind() == RuleKind::Fixed         ? rule.fixed().years
                              : rule.kind() == RuleKind::NthWeekday  ? rule.nth_weekday().years
                              : rule.kind() == RuleKind::LastWeekday ? rule.last_weekday().years
                                                                     : rule.easter().years;
            for (std::uint32_t y = years.from.value; y <= years.to.value; ++y) {
                const auto n = rule.date_in_year(Year{static_cast<std::uint16_t>(y)});
                if (!n) continue;
                natural.set(n->value);
                if (rule.kind() == RuleKind::Fixed) note_weekend_holiday(obs, rule.fixed(), *n, weekend);
            }
            break;
        }
        }
    }

    // Substitute days, per the decision of the reference: a non-weekend Friday
    // before a SatBackSunForward Saturday; a Monday after a forward Sunday or a
    // Forward Saturday; a Tuesday when Saturday or Sunday holds a Forward
    // holiday and either Monday is taken (natural or Custom) or both hold one.
    const auto& nat = natural.words();
    const auto& sb = obs.satback.words();
    const auto& f1 = obs.fwd_any.words();
    const auto& f2 = obs.fwd_two.words();
    auto& hol = table->holidays_.words();
    auto& bus = table->business_.words();
    for (std::size_t i = 0; i < kDayWords; ++i) {
        Word weekend_word = 0;
        for (const Weekday w : kWeekdays)
            if (weekend.contains(w)) weekend_word |= weekday_bits(w, i);
        const Word friday = weekday_bits(Weekday::Fri, i) & day_after(sb, i);
        const Word monday = weekday_bits(Weekday::Mon, i) & (days_before(f1, i, 1) | days_before(f2, i, 2));
        const Word sun_two = days_before(f2, i, 2), sat_two = days_before(f2, i, 3);
        const Word monday_taken = days_before(nat, i, 1);
        const Word tuesday = weekday_bits(Weekday::Tue, i) & (sun_two | sat_two) &
                             (monday_taken | (sun_two & days_before(f1, i, 3)));
        hol[i] = nat[i] | (~weekend_word & (friday | monday | tuesday));
        bus[i] = ~weekend_word & ~hol[i];
    }
    // Clear the bits past 2199-12-31.
    static_assert(kDayCount % 64 != 0);
    const Word valid = (Word{1} << (kDayCount % 64)) - 1;
    hol[kDayWords - 1] &= valid;
    bus[kDayWords - 1] &= valid;

    // Sized by one popcount pass, then written in place.
    table->holiday_list_.resize(table->holidays_.count_in(0, kDayCount));
    HolidayEntry* next = table->holiday_list_.data();
    table->holidays_.for_each_in(0, kDayCount, [&](Date d) { *next++ = {d, d.to_ymd()}; });
    return table;
}

}  // namespace quelt
