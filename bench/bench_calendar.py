"""Calendar calls against their floors.

    ./dev run python3.14 bench/bench_calendar.py
"""

import datetime

from quelt import BusinessDayConvention, Period, _quelt
from table import Row, run
from timing import floor

NYSE = _quelt._builtin("us::NYSE")
FIRST, LAST = datetime.date(1901, 1, 1), datetime.date(2199, 12, 31)
BUSINESS_DAY = datetime.date(2024, 7, 3)
HOLIDAY = datetime.date(2024, 7, 4)
MF = BusinessDayConvention.MODIFIED_FOLLOWING


def rows():
    f = floor()
    n_business = len(NYSE.business_days(FIRST, LAST))
    n_holidays = len(NYSE.holidays(FIRST, LAST))
    env = {
        "F": f, "cal": NYSE, "bd": BUSINESS_DAY, "hol": HOLIDAY, "MF": MF, "six": Period.months(6),
        "first": FIRST, "last": LAST, "nb": n_business, "nh": n_holidays,
    }
    nothing, in_out = "floor: nothing(x)", "floor: date_in_out(d)"
    list_b = f"floor: dates(d, {n_business}) per date"
    list_h = f"floor: dates(d, {n_holidays}) per date"
    return [
        Row(nothing, "F.nothing(bd)", env),
        Row(in_out, "F.date_in_out(bd)", env),
        Row(list_b, "F.dates(first, nb)", env, per=n_business),
        Row(list_h, "F.dates(first, nh)", env, per=n_holidays),
        Row("is_business_day", "cal.is_business_day(bd)", env, nothing, 1.3),
        Row("is_holiday", "cal.is_holiday(hol)", env, nothing),
        Row("is_weekend", "cal.is_weekend(bd)", env, nothing),
        Row("adjust, business day", "cal.adjust(bd, MF)", env, in_out, 1.2),
        Row("adjust, holiday", "cal.adjust(hol, MF)", env, in_out, 1.4),
        Row("adjust, holiday, 'modfollowing'", "cal.adjust(hol, 'modfollowing')", env, in_out),
        Row("advance 6 months, MF", "cal.advance(bd, six, MF)", env, in_out, 2.0),
        Row("next_business_day", "cal.next_business_day(bd)", env, in_out),
        Row("business_days 1901..2199 per date", "cal.business_days(first, last)", env, list_b, 1.1,
            per=n_business),
        Row("holidays 1901..2199 per date", "cal.holidays(first, last)", env, list_h, 1.1, per=n_holidays),
    ]


if __name__ == "__main__":
    run(rows())
