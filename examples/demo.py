import datetime
import pickle

import quelt
from quelt import Rule, calendars

print("quelt", quelt.__version__)

# A built-in calendar: Thursday 4 July 2024 is a holiday; roll it under modified following.
nyse = calendars.us.NYSE
july4 = datetime.date(2024, 7, 4)
print(nyse.name, "-", july4, "holiday:", nyse.is_holiday(july4))
print("modfollowing:", nyse.adjust(july4, "modfollowing"))

# A union is closed whenever either side is; one extra rule closes a Monday.
joint = nyse.union(calendars.TARGET).with_rule(Rule.one_off(datetime.date(2026, 8, 3)))
print(repr(joint))
print("business days in August 2026:", len(joint.business_days(datetime.date(2026, 8, 1), datetime.date(2026, 9, 1))))

# Calendars pickle as the calls that built them.
back = pickle.loads(pickle.dumps(joint))
print("pickle round trip equal:", back == joint, "-", back.name)

# Spellings forgive case and punctuation; periods keep their unit.
print(quelt.BusinessDayConvention("Modified Following"), quelt.Frequency("semi-annual").per_year())
print("Easter Sunday 2024 is day", quelt.easter_sunday(2024), "(Orthodox:", quelt.easter_sunday(2024, "orthodox"), ")")
print(datetime.date(2024, 1, 31), "+", quelt.Period.months(1), "=", datetime.date(2024, 1, 31) + quelt.Period.months(1))

# A ten-year semiannual schedule with a short first stub, and exact year fractions.
sched = quelt.Schedule(datetime.date(2024, 3, 15), datetime.date(2034, 1, 15), "semiannual",
                       calendars.us.GOVERNMENT_BOND, convention="modfollowing")
print(len(sched), "dates, first periods:", list(sched.periods())[:2])
icma = quelt.DayCount.act_act_icma("semiannual").bind(sched)
start, end = datetime.date(2024, 3, 15), datetime.date(2024, 9, 15)
for label, dc in (("ACT/360", quelt.DayCount.act_360()), ("30/360 US", quelt.DayCount.thirty_360_us()),
                  ("ACT/ACT ICMA, bound", icma)):
    print(f"{label:>20}: {dc.year_fraction(start, end)!r}")
