"""Arguments for every kind of parameter the surface takes: each kind's
hostile values (wrong types, values just past every width, objects whose
protocol methods raise or lie).  A good value is always given by the case."""

import datetime

from cases import Hostile
from quelt import Calendar, Frequency, Period, Rule, Weekday, calendars


class IndexRaises:
    def __index__(self):
        raise Hostile("__index__")


class IndexHuge:
    def __index__(self):
        return 2**100


class EqRaises:
    def __eq__(self, other):
        raise Hostile("__eq__")

    __hash__ = None


class RaisingOrdinal(datetime.date):
    def toordinal(self):
        raise Hostile("toordinal")


class HugeOrdinal(datetime.date):
    def toordinal(self):
        return 2**70


class StrOrdinal(datetime.date):
    def toordinal(self):
        return "738000"


class SubDate(datetime.date):
    pass


class SeqLenRaises:
    def __len__(self):
        raise Hostile("__len__")

    def __getitem__(self, i):
        raise Hostile("__getitem__")


class SeqLies:
    """Says it holds three items, then runs out after one."""

    def __init__(self, first):
        self.first = first

    def __len__(self):
        return 3

    def __getitem__(self, i):
        if i == 0:
            return self.first
        raise IndexError(i)


class SeqItemRaises:
    def __len__(self):
        return 2

    def __getitem__(self, i):
        raise Hostile("__getitem__")


class SeqShrinks(list):
    """A list that empties itself while it is read."""

    def __getitem__(self, i):
        item = list.__getitem__(self, i)
        self.clear()
        return item


class Fresh:
    """A value made anew for every call, for objects a call uses up or changes."""

    def __init__(self, make):
        self.make = make


def _self_list():
    x = []
    x.append(x)
    return x


SELF_LIST = _self_list()

COMMON = [None, object(), b"bytes", 1.5, float("nan"), EqRaises(), IndexRaises()]

INTS = [-1, 0, 256, 2**15, 2**16, 2**31, -2**31 - 1, 2**63, -2**63 - 1, 2**64, 10**40,
        True, float("inf"), "1", IndexHuge(), None, IndexRaises(), 1.5]

DATES = [datetime.datetime(2024, 7, 4), "2024-07-04", 738000, datetime.date(1900, 12, 31),
         datetime.date(2200, 1, 1), datetime.date.min, datetime.date.max, RaisingOrdinal(2024, 7, 4),
         HugeOrdinal(2024, 7, 4), StrOrdinal(2024, 7, 4), SubDate(2024, 7, 4), *COMMON]

# Exact dates whose fields no real date has (the pickle constructor checks
# only the month).  Added to DATES by run.py once the module is known to
# refuse them without crashing.
IMPOSSIBLE_DATES = [b"\x07\x6d\x01\x00", b"\x07\x6d\x01\x20", b"\x08\x97\x0c\xff", b"\x07\xd1\x02\x1d",
                    b"\x07\xe8\x04\x1f"]

TEXTS = ["", "\ud800", "a\x00b", "x" * 10000, 1, *COMMON]

SPELLINGS = ["nope", "", "\ud800", "a\x00b", 1, 0, True, Weekday.MON, Frequency.ANNUAL, *COMMON]

PERIODS = [12, "fortnight", "", "\ud800", Weekday.MON, Period.days(0), Period.days(-1), Period.years(300),
           Period.days(2**31 - 1), *COMMON]

BOOLS = [1, 0, None, "True", 1.5, object()]

WEEKDAY_SEQS = ["satsun", ["nope"], [1], [None], ["sat", 6], (Weekday.SAT, object()), {Weekday.SAT},
                Fresh(lambda: (w for w in ["sat"])), SELF_LIST, SeqLenRaises(), SeqLies("sat"), SeqItemRaises(),
                Fresh(lambda: SeqShrinks(["sat", "sun"])), ["\ud800"], *COMMON]

RULE_SEQS = ["rules", [None], [Rule.one_off(datetime.date(2024, 1, 2)), "x"], [Weekday.MON],
             {Rule.one_off(datetime.date(2024, 1, 2))}, SELF_LIST, SeqLenRaises(),
             SeqLies(Rule.one_off(datetime.date(2024, 1, 2))), SeqItemRaises(),
             Fresh(lambda: SeqShrinks([Rule.one_off(datetime.date(2024, 1, 2))] * 2)), *COMMON]

DATE_SEQS = ["2024-01-01", [None], [datetime.date(2024, 1, 1), "x"],
             [datetime.date(2024, 1, 2), datetime.date(2024, 1, 1)], [datetime.datetime(2024, 1, 1)],
             [datetime.date(2024, 1, 1), datetime.date(2024, 1, 1)], [RaisingOrdinal(2024, 1, 1)],
             [datetime.date(1900, 1, 1)], {datetime.date(2024, 1, 1)}, SELF_LIST, SeqLenRaises(),
             SeqLies(datetime.date(2024, 1, 1)), SeqItemRaises(),
             Fresh(lambda: SeqShrinks([datetime.date(2024, 1, 1), datetime.date(2024, 2, 1)])), *COMMON]

YEARS = [(1900, None), (None, 2200), (2010, 2000), (2**16, None), (-1, None), ("2000", None),
         (2000,), (2000, 2001, 2002), [2000, 2001], 2000, (IndexRaises(), None), ((), None), *COMMON]

RULES = [calendars.TARGET, "fixed", Weekday.MON, *COMMON]
CALENDARS = [Rule.one_off(datetime.date(2024, 1, 2)), "us::NYSE", *COMMON]


KINDS = {
    "int": INTS, "date": DATES, "opt_date": DATES, "text": TEXTS, "spelling": SPELLINGS,
    "opt_spelling": SPELLINGS, "period": PERIODS, "bool": BOOLS, "weekday_seq": WEEKDAY_SEQS,
    "rule_seq": RULE_SEQS, "date_seq": DATE_SEQS, "years": YEARS, "rule": RULES, "calendar": CALENDARS,
    "schedule": [calendars.TARGET, *COMMON], "any": COMMON,
}
