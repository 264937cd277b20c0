// The calendar's fast path (day tables) against the reference decision, on
// "us::NYSE".
#include <benchmark/benchmark.h>

#include "builtin_calendars.hpp"
#include "calendar.hpp"
#include "calendar_reference.hpp"

using namespace quelt;

namespace {

// Each benchmark takes this reference once, before its timed loop, so the lookup by name stays
// outside the measurement.
const Calendar& nyse() { return find_builtin_calendar("us::NYSE")->calendar(); }

// Walks the span with a stride coprime to 7, so every weekday and month shows up.
struct Days {
    // Starts at day 0; only next() changes it, and it stays below kDayCount as long as the stride
    // of 7919 does not exceed kDayCount.
    std::uint32_t d = 0;
    Date next() {
        // 7919 leaves 2 when divided by 7, so each call moves the weekday two places on, and the
        // weekday still cycles after a wrap.
        d += 7919;
        if (d >= kDayCount) d -= kDayCount;
        return Date{d};
    }
};

void BM_IsBusinessDay_Table(benchmark::State& state) {
    const Calendar& cal = nyse();
    Days days;
    // DoNotOptimize keeps the answer alive, so the compiler cannot drop the call whose cost is
    // being measured.
    for (auto _ : state) benchmark::DoNotOptimize(cal.is_business_day(days.next()));
}
BENCHMARK(BM_IsBusinessDay_Table);

void BM_IsBusinessDay_Reference(benchmark::State& state) {
    const Calendar& cal = nyse();
    Days days;
    // The reference decision gets the same rules and weekend as the table, so both benchmarks
    // decide the same days.
    for (auto _ : state) benchmark::DoNotOptimize(reference::is_business_day(cal.rules(), cal.weekend(), days.next()));
}
BENCHMARK(BM_IsBusinessDay_Reference);

// Adjusting holidays and weekend days only: the days that need a search.
std::vector<Date> closed_days() {
    // Every third day that is not a business day, so each adjust below has a roll to search for.
    std::vector<Date> out;
    const Calendar& cal = nyse();
    for (std::uint32_t d = 0; d < kDayCount; d += 3)
        if (!cal.is_business_day(Date{d})) out.push_back(Date{d});
    return out;
}

void BM_Adjust_Table(benchmark::State& state) {
    const Calendar& cal = nyse();
    const auto days = closed_days();
    std::size_t i = 0;
    // The benchmark argument is cast straight to the enum, so every Arg value must be a valid
    // convention value.
    const auto c = static_cast<BusinessDayConvention>(state.range(0));
    for (auto _ : state) {
        benchmark::DoNotOptimize(cal.adjust(days[i], c));
        // Cycles back to the first closed day after the last one.
        if (++i == days.size()) i = 0;
    }
}
BENCHMARK(BM_Adjust_Table)->Arg(1)->Arg(2)->Arg(4);

void BM_Adjust_Reference(benchmark::State& state) {
    const Calendar& cal = nyse();
    const auto days = closed_days();
    std::size_t i = 0;
    const auto c = static_cast<BusinessDayConvention>(state.range(0));
    for (auto _ : state) {
        benchmark::DoNotOptimize(reference::adjust(cal.rules(), cal.weekend(), days[i], c));
        if (++i == days.size()) i = 0;
    }
}
BENCHMARK(BM_Adjust_Reference)->Arg(1)->Arg(2)->Arg(4);

// advance(d, 6 months, MODIFIED_FOLLOWING) and its parts: the step alone, the split of a day.
void BM_Advance6M(benchmark::State& state) {
    const Calendar& cal = nyse();
    Days days;
    for (auto _ : state) {
        Date d = days.next();
        // A six-month step covers at most 184 days, so pulling late days back by 200 keeps the
        // stepped date inside the span.
        if (d.value > kMaxDay - 200) d.value -= 200;
        benchmark::DoNotOptimize(cal.advance(d, PeriodUnit::Months, 6, BusinessDayConvention::ModifiedFollowing, false));
    }
}
BENCHMARK(BM_Advance6M);

void BM_Step6M(benchmark::State& state) {
    Days days;
    for (auto _ : state) {
        Date d = days.next();
        if (d.value > kMaxDay - 200) d.value -= 200;
        // The month step alone, with no roll onto a business day.
        benchmark::DoNotOptimize(d.step(PeriodUnit::Months, 6, false));
    }
}
BENCHMARK(BM_Step6M);

void BM_ToYmd(benchmark::State& state) {
    Days days;
    for (auto _ : state) benchmark::DoNotOptimize(days.next().to_ymd());
}
BENCHMARK(BM_ToYmd);

void BM_FullScan_Table(benchmark::State& state) {
    const Calendar& cal = nyse();
    // One call decides every day of the span.
    for (auto _ : state) benchmark::DoNotOptimize(cal.business_days(Date{0}, Date{kMaxDay}));
}
BENCHMARK(BM_FullScan_Table)->Unit(benchmark::kMicrosecond);

void BM_FullScan_Reference(benchmark::State& state) {
    const Calendar& cal = nyse();
    for (auto _ : state) {
        std::vector<Date> out;
        // Decides day by day and builds its own vector, so the table scan and this loop return the
        // same kind of result.
        for (std::uint32_t d = 0; d < kMaxDay; ++d)
            if (reference::is_business_day(cal.rules(), cal.weekend(), Date{d})) out.push_back(Date{d});
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_FullScan_Reference)->Unit(benchmark::kMillisecond);

void BM_BuildTable_Nyse(benchmark::State& state) {
    const auto rules = find_builtin_calendar("us::NYSE")->rules;
    // The rules are copied once, outside the loop, so each iteration times only the table build
    // over a Saturday and Sunday weekend.
    for (auto _ : state) benchmark::DoNotOptimize(DayTable::build(rules, kSatSun));
}
BENCHMARK(BM_BuildTable_Nyse)->Unit(benchmark::kMicrosecond);

// What a replay of a built-in origin costs: lookup, copy, shared table.
void BM_BuiltinToBuilderBuild(benchmark::State& state) {
    // This untimed call does the first lookup's work, so the loop times only repeated lookups.
    nyse();
    for (auto _ : state) benchmark::DoNotOptimize(find_builtin_calendar("us::NYSE")->calendar().to_builder().build());
}
BENCHMARK(BM_BuiltinToBuilderBuild);

}  // namespace
