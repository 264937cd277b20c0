// Schedule work that callers repeat: generating a long schedule, its walk
// alone, searches and cuts.
#include <benchmark/benchmark.h>

#include <optional>

#include "builtin_calendars.hpp"
#include "calendar.hpp"
#include "schedule.hpp"

using namespace quelt;

namespace {

// Shared by all the schedule benchmarks, so they time the same 30-year span.
const Date kEffective = Date::from_ymd(2025, 3, 3);
const Date kTermination = Date::from_ymd(2055, 6, 15);

Schedule thirty_year_semiannual() {
    // The walk runs from termination back to effective in six-month steps.
    auto w = Schedule::generate_unadjusted(
        {.start = kTermination, .end = kEffective, .tenor = Period::months(6), .direction = WalkDirection::Backward});
    return *Schedule::validate(std::move(w->dates), w->front_reference, w->back_reference,
                               Generation{Period::months(6), false});
}

// The whole generation: walk, one adjustment per date, validation.
void BM_Generate30ySemiannual(benchmark::State& state) {
    // The calendar lookup stays outside the timed loop; only effective, termination and tenor are
    // set, and the other parameters keep their defaults.
    const Calendar& cal = find_builtin_calendar("us::GOVERNMENT_BOND")->calendar();
    ScheduleParams p;
    p.effective = kEffective;
    p.termination = kTermination;
    p.tenor = Period::months(6);
    for (auto _ : state) {
        auto s = Schedule::generate(p, cal);
        benchmark::DoNotOptimize(s);
    }
}

void BM_Walk30ySemiannual(benchmark::State& state) {
    for (auto _ : state) {
        // The walk alone, with no adjustment and no validation.
        auto w = Schedule::generate_unadjusted(
            {.start = kTermination, .end = kEffective, .tenor = Period::months(6), .direction = WalkDirection::Backward});
        benchmark::DoNotOptimize(w);
    }
}

void BM_Walk30yMonthlyEndOfMonth(benchmark::State& state) {
    for (auto _ : state) {
        // Starts on a month end with end_of_month set, so every date takes the end-of-month path;
        // the direction keeps its default.
        auto w = Schedule::generate_unadjusted({.start = Date::from_ymd(2025, 1, 31),
                                                .end = Date::from_ymd(2055, 1, 31),
                                                .tenor = Period::months(1),
                                                .end_of_month = true});
        benchmark::DoNotOptimize(w);
    }
}

void BM_NextDate(benchmark::State& state) {
    const Schedule s = thirty_year_semiannual();
    std::uint32_t day = kEffective.value;
    for (auto _ : state) {
        // Steps by 37 days and wraps back to the effective date once it would pass termination, so
        // the queried dates fall at varying offsets from the schedule's dates.
        day = day + 37 > kTermination.value ? kEffective.value : day + 37;
        benchmark::DoNotOptimize(s.next_date(Date{day}));
    }
}

void BM_After(benchmark::State& state) {
    const Schedule s = thirty_year_semiannual();
    for (auto _ : state) {
        // The same cut at the same date on every iteration.
        auto cut = s.after(Date::from_ymd(2040, 1, 1));
        benchmark::DoNotOptimize(cut);
    }
}

}  // namespace

BENCHMARK(BM_Generate30ySemiannual);
BENCHMARK(BM_Walk30ySemiannual);
BENCHMARK(BM_Walk30yMonthlyEndOfMonth);
BENCHMARK(BM_NextDate);
BENCHMARK(BM_After);
