// Year fractions as callers run them in pricing loops: many date pairs, one
// convention at a time.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <vector>

#include "daycount.hpp"
#include "schedule.hpp"

using namespace quelt;

namespace {

// A fixed spread of accrual periods over 2000..2060: short, long, reversed.
std::vector<std::pair<Date, Date>> sample_pairs() {
    // A linear congruential generator with a fixed seed, so every run times the same 1024 pairs.
    std::vector<std::pair<Date, Date>> out;
    std::uint32_t x = 12345;
    const std::uint32_t base = Date::from_ymd(2000, 1, 1).value;
    for (int i = 0; i < 1024; ++i) {
        x = x * 1103515245u + 12345u;
        // The shift drops the generator's weakest low bits; the start falls within 21900 days
        // after 2000-01-01.
        const std::uint32_t a = base + (x >> 8) % 21900;
        x = x * 1103515245u + 12345u;
        // Lengths run from 0 to 799 days, so empty periods occur.
        const std::uint32_t len = (x >> 8) % 800;
        // When i % 8 == 7 the pair is reversed, so 128 of the 1024 pairs end before they start.
        out.push_back(i % 8 == 7 ? std::pair{Date{a + len}, Date{a}} : std::pair{Date{a}, Date{a + len}});
    }
    return out;
}

void run(benchmark::State& state, const DayCount& dc, const Schedule* bound = nullptr) {
    const auto pairs = sample_pairs();
    std::size_t i = 0;
    for (auto _ : state) {
        // Masking with 1023 cycles through the 1024 pairs without a division.
        const auto& [a, b] = pairs[i++ & 1023];
        auto f = dc.year_fraction(a, b, bound);
        benchmark::DoNotOptimize(f);
    }
    // Reports one year fraction per iteration, so the output also gives a rate.
    state.SetItemsProcessed(state.iterations());
}

// A 30-year semiannual schedule with a short front stub and its reference.
Schedule thirty_year_semiannual() {
    // The walk starts at the later date and steps back by six months, so the leftover short period
    // lands at the front, next to 2025-03-03.
    auto w = Schedule::generate_unadjusted({.start = Date::from_ymd(2055, 6, 15),
                                            .end = Date::from_ymd(2025, 3, 3),
                                            .tenor = Period::months(6),
                                            .direction = WalkDirection::Backward});
    // Both the walk and the validation results are dereferenced unchecked, so these fixed dates
    // must generate and validate.
    return *Schedule::validate(std::move(w->dates), w->front_reference, w->back_reference,
                               Generation{Period::months(6), false});
}

void BM_Act360(benchmark::State& s) { run(s, DayCount::act_360()); }
void BM_Act365Fixed(benchmark::State& s) { run(s, DayCount::act_365_fixed()); }
void BM_ActActIsda(benchmark::State& s) { run(s, DayCount::act_act_isda()); }
void BM_ActActIcmaUnbound(benchmark::State& s) { run(s, DayCount::act_act_icma(Frequency::Semiannual)); }
void BM_Thirty360Bond(benchmark::State& s) { run(s, DayCount::thirty_360_bond()); }
void BM_Thirty360Us(benchmark::State& s) { run(s, DayCount::thirty_360_us()); }
void BM_Thirty360European(benchmark::State& s) { run(s, DayCount::thirty_360_european()); }
void BM_Thirty360Isda(benchmark::State& s) { run(s, DayCount::thirty_360_isda(Date::from_ymd(2040, 2, 29))); }

void BM_ActActIcmaBound30y(benchmark::State& s) {
    // Built before the loop; only the pointer passed to year_fraction is used while timing.
    const Schedule sch = thirty_year_semiannual();
    run(s, DayCount::act_act_icma(Frequency::Semiannual), &sch);
}

// One coupon period of the bound schedule: the common case, no stepping.
void BM_ActActIcmaBoundOnePeriod(benchmark::State& s) {
    const Schedule sch = thirty_year_semiannual();
    const DayCount dc = DayCount::act_act_icma(Frequency::Semiannual);
    std::size_t i = 0;
    const std::size_t n = sch.period_count();
    for (auto _ : s) {
        // Cycles through the schedule's own periods, each of which matches one coupon exactly.
        const auto [a, b] = sch.period(i++ % n);
        auto f = dc.year_fraction(a, b, &sch);
        benchmark::DoNotOptimize(f);
    }
    s.SetItemsProcessed(s.iterations());
}

void BM_ActActIcmaWithReference(benchmark::State& s) {
    const auto pairs = sample_pairs();
    // Every pair uses this one fixed reference period, wherever the pair itself falls.
    const Date rs = Date::from_ymd(2030, 1, 15), re = Date::from_ymd(2030, 7, 15);
    std::size_t i = 0;
    for (auto _ : s) {
        const auto& [a, b] = pairs[i++ & 1023];
        auto f = DayCount::act_act_icma_with_reference(Frequency::Semiannual, a, b, rs, re);
        benchmark::DoNotOptimize(f);
    }
    s.SetItemsProcessed(s.iterations());
}

}  // namespace

// All benchmarks are registered here, after the anonymous namespace that defines them.
BENCHMARK(BM_Act360);
BENCHMARK(BM_Act365Fixed);
BENCHMARK(BM_ActActIsda);
BENCHMARK(BM_ActActIcmaUnbound);
BENCHMARK(BM_Thirty360Bond);
BENCHMARK(BM_Thirty360Us);
BENCHMARK(BM_Thirty360European);
BENCHMARK(BM_Thirty360Isda);
BENCHMARK(BM_ActActIcmaBound30y);
BENCHMARK(BM_ActActIcmaBoundOnePeriod);
BENCHMARK(BM_ActActIcmaWithReference);
