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
