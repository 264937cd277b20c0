"""Every public path of quelt as cases, keyed by the item of the surface each
exercises ("Calendar.adjust", "Schedule.__getitem__", "_rebuild_rule").

Most cases come from a table of signatures: each callable with a good value
and a kind of hostile value for each of its parameters, named; which
parameters it has, in what order, which are keyword-only and which may be
left out is read from its text signature.  From these come the good calls
(positional, keyword, defaults left out), each hostile value of each
parameter, and the argument-count and keyword errors.  Slots
(repr, hash, comparisons, pickling, arithmetic, the sequence protocol) and the
rebuild functions, fed structural mutations of real pickled forms, follow."""

import copy
import datetime
import inspect
import operator
import pickle
import weakref

import hostile
from cases import ANY, OK, Case, Hostile, QueltError
from hostile import KINDS, Fresh, IndexHuge, IndexRaises
from quelt import (BusinessDayConvention, Calendar, DateGenerationRule, DayCount, EasterMethod, Frequency,
                   Generation, Period, Rule, Schedule, Weekday, WeekendShift, _quelt, calendars)
from recipe_limits import NAME_BYTES, PARTS

D = datetime.date
DAY = D(2024, 7, 4)
FIRST, LAST = D(1901, 1, 1), D(2199, 12, 31)

RULES = [
    Rule.fixed(1, 1, shift="forward", years=(2000, None)),
    Rule.fixed(2, 29, shift=WeekendShift.SAT_BACK_SUN_FORWARD),
    Rule.nth_weekday(3, "mon", 1, years=(None, 2150)),
    Rule.last_weekday(Weekday.FRI, 5),
    Rule.easter(-2, method="orthodox"),
    Rule.easter(1),
    Rule.one_off(D(2026, 8, 3)),
]
NYSE, TARGET, GOV = calendars.us.NYSE, calendars.TARGET, calendars.us.GOVERNMENT_BOND
CUSTOM = Calendar("custom", ["sat", Weekday.SUN, "sat"], RULES)
DERIVED = (TARGET.union(NYSE.with_rule(RULES[0])).with_name("joint").with_weekend(["fri", "sat"])
           .with_rule(RULES[-1]).union(CUSTOM))
NO_BUSINESS_DAY = Calendar("never", ["mon", "tue", "wed", "thu", "fri", "sat", "sun"])
CALENDARS = [NYSE, TARGET, CUSTOM, DERIVED, NO_BUSINESS_DAY, calendars.NULL_CALENDAR]

SCHEDULE = Schedule(D(2024, 3, 15), D(2034, 1, 15), "semiannual", GOV, convention="modfollowing",
                    first_date=D(2024, 9, 1))
SCHEDULES = [
    SCHEDULE,
    SCHEDULE.after(D(2025, 1, 1)).until(D(2030, 1, 1)),
    Schedule(D(2024, 1, 31), D(2025, 1, 31), Period.months(1), DERIVED, rule="forward", end_of_month=True),
    Schedule(D(2024, 1, 31), D(2025, 1, 31), "annual", NYSE, rule="zero"),
    Schedule.from_dates([D(2024, 1, 1), D(2024, 6, 1), D(2025, 1, 1)]),
    Schedule.from_dates([]),
]
DAYCOUNTS = [DayCount.act_360(), DayCount.act_365_fixed(), DayCount.act_act_isda(),
             DayCount.act_act_icma("semiannual"), DayCount.act_act_icma("semiannual").bind(SCHEDULE),
             DayCount.thirty_360_bond(), DayCount.thirty_360_us(), DayCount.thirty_360_european(),
             DayCount.thirty_360_isda(D(2030, 1, 31))]
GENERATIONS = [Generation(Period.months(3), True), Generation("annual", False), Generation(Period.days(-7), False)]
PERIODS = [Period.days(-3), Period.weeks(2), Period.months(12), Period.years(1), Period.ZERO,
           Period.days(2**31 - 1), Period.days(-2**31)]
ENUMS = [BusinessDayConvention, DateGenerationRule, EasterMethod, Frequency, Weekday, WeekendShift]

CASES = []


def case(keys, label, fn, expect=OK):
    CASES.append(Case(keys, label, fn, expect))


def _value(v):
    return v.make() if isinstance(v, Fresh) else v


# --- the signature table -------------------------------------------------------

class P:
    """A parameter's good value and the kind of hostile values it meets; the rest
    (kwonly, optional) is filled in from the callable's text signature."""
    __slots__ = ("name", "kind", "good", "kwonly", "optional")

    def __init__(self, name, kind, good):
        self.name, self.kind, self.good = name, kind, good
        self.kwonly = self.optional = None

    def of(self, param):
        p = P(self.name, self.kind, self.good)
        p.kwonly = param.kind is inspect.Parameter.KEYWORD_ONLY
        p.optional = param.default is not inspect.Parameter.empty
        return p


def parameters(label, fn, values):
    """values in the order fn's text signature lists its parameters, each told
    its kind there; a parameter without a value, or a value for none, is a
    table to update."""
    given = {p.name: p for p in values}
    shown = inspect.signature(fn).parameters.values()
    if any(q.kind in (q.POSITIONAL_ONLY, q.VAR_POSITIONAL, q.VAR_KEYWORD) for q in shown):
        raise TypeError(f"{label}: the table has no shape for a parameter of {inspect.signature(fn)}")
    missing = [q.name for q in shown if q.name not in given]
    extra = sorted(set(given) - {q.name for q in shown})
    if missing or extra:
        raise LookupError(f"{label}{inspect.signature(fn)}: no value for {missing}, "
                          f"a value for {extra} it does not take")
    return [given[q.name].of(q) for q in shown]


def signature(keys, label, target, values=()):
    """Cases for one callable: target() gives it, values a P for each of its parameters."""
    params = parameters(label, target(), values)
    pos = [p for p in params if not p.kwonly]
    kwonly = [p for p in params if p.kwonly]
    required = [p for p in pos if not p.optional]

    def call(args, kwargs):
        return lambda: target()(*[_value(a) for a in args], **{k: _value(v) for k, v in kwargs.items()})

    good_args = [p.good for p in pos]
    good_kw = {p.name: p.good for p in kwonly}
    case(keys, f"{label}(good)", call(good_args, good_kw))
    if params:
        case(keys, f"{label}(keywords)", call([], {p.name: p.good for p in params}))
    if len(required) < len(pos) or kwonly:
        case(keys, f"{label}(defaults)", call([p.good for p in required], {}))
    for i, p in enumerate(params):
        for bad in KINDS[p.kind]:
            if p.kwonly:
                kw = dict(good_kw, **{p.name: bad})
                case(keys, f"{label}({p.name}={bad!r:.40})", call(good_args, kw), ANY)
            else:
                args = list(good_args)
                args[i] = bad
                case(keys, f"{label}({p.name}={bad!r:.40})", call(args, good_kw), ANY)
    if required:
        case(keys, f"{label}(missing {required[-1].name})", call(good_args[:len(required) - 1], {}), TypeError)
    case(keys, f"{label}(surplus argument)", call(good_args + [None], good_kw), TypeError)
    case(keys, f"{label}(unknown keyword)", call(good_args, dict(good_kw, bogus=1)), TypeError)
    if pos:
        case(keys, f"{label}(given twice)", call(good_args, dict(good_kw, **{pos[0].name: pos[0].good})),
             TypeError)


def no_args(keys, label, target):
    signature(keys, label, target)


# module functions
for name in ("easter_sunday", "easter_monday"):
    signature(name, name, lambda name=name: getattr(_quelt, name),
              [P("year", "int", 2024), P("method", "opt_spelling", "orthodox")])
    case(name, f"{name}(1900)", lambda name=name: getattr(_quelt, name)(1900), QueltError)
signature("_builtin", "_builtin", lambda: _quelt._builtin, [P("name", "text", "us::NYSE")])
case("_builtin", "_builtin(unknown)", lambda: _quelt._builtin("no::SUCH"), QueltError)
for path in ("NULL_CALENDAR", "TARGET", "WEEKENDS_ONLY", "france::EXCHANGE", "uk::SETTLEMENT", "us::SOFR"):
    case("_builtin", f"_builtin({path})", lambda path=path: _quelt._builtin(path))

# enumerations
for cls in ENUMS:
    n = cls.__name__
    signature((n, f"{n}.__new__"), n, lambda cls=cls: cls, [P("spelling", "spelling", str(next(iter(
        v for k, v in vars(cls).items() if isinstance(v, cls)))))])
    for attr, member in vars(cls).items():
        if isinstance(member, cls):
            case((n, f"{n}.__new__"), f"{n}({attr})", lambda cls=cls, m=member: cls(m))
            case((n, f"{n}.__new__"), f"{n}({attr!r})", lambda cls=cls, a=attr: cls(a.lower()))
    case((n, f"{n}.__new__"), f"{n}(unknown)", lambda cls=cls: cls("fortnight-ish"), QueltError)
member = Frequency.QUARTERLY
no_args("Frequency.per_year", "Frequency.per_year", lambda: member.per_year)
no_args("Weekday.get", "Weekday.get", lambda: Weekday.SAT.get)
case("Weekday.__index__", "operator.index(Weekday)", lambda: operator.index(Weekday.SUN))
case("Weekday.__index__", "range(Weekday)", lambda: list(range(Weekday.WED)))
case("Weekday.__index__", "list[Weekday]", lambda: [0, 1, 2][Weekday.MON])

# Period
for name in ("days", "weeks", "months", "years"):
    signature(f"Period.{name}", f"Period.{name}", lambda name=name: getattr(Period, name), [P("n", "int", 3)])
signature("Period.from_frequency", "Period.from_frequency", lambda: Period.from_frequency,
          [P("frequency", "spelling", "quarterly")])
for p in PERIODS:
    for name in ("length", "is_zero", "normalized"):
        no_args(f"Period.{name}", f"{p!r}.{name}", lambda p=p, name=name: getattr(p, name))
    case("Period.frequency", f"{p!r}.frequency()", lambda p=p: p.frequency(), ANY)
    case("Period.unit", f"{p!r}.unit", lambda p=p: p.unit)
no_args("Period.frequency", "Period.frequency", lambda: Period.months(6).frequency)
case("Period", "Period()", lambda: Period(), TypeError)
for p in PERIODS:
    case("Period.__neg__", f"-{p!r}", lambda p=p: -p, ANY)
    for factor in (3, -1, 0, 2**31, 2**64, 1.5, IndexRaises(), IndexHuge(), p, "x", None):
        case(("Period.__mul__", "Period.__rmul__"), f"{p!r} * {factor!r:.30}", lambda p=p, f=factor: p * f, ANY)
        case(("Period.__mul__", "Period.__rmul__"), f"{factor!r:.30} * {p!r}", lambda p=p, f=factor: f * p, ANY)
    for left in (DAY, D(2024, 1, 31), FIRST, LAST, D(1900, 1, 1), D.max, datetime.datetime(2024, 1, 1),
                 hostile.RaisingOrdinal(2024, 1, 1), hostile.SubDate(2024, 1, 31), 1, "x", None, p):
        case(("Period.__add__", "Period.__radd__"), f"{left!r:.30} + {p!r}", lambda p=p, a=left: a + p, ANY)
        case(("Period.__add__", "Period.__radd__"), f"{p!r} + {left!r:.30}", lambda p=p, a=left: p + a, ANY)
        case(("Period.__sub__", "Period.__rsub__"), f"{left!r:.30} - {p!r}", lambda p=p, a=left: a - p, ANY)
        case(("Period.__sub__", "Period.__rsub__"), f"{p!r} - {left!r:.30}", lambda p=p, a=left: p - a, ANY)
case("Period.__add__", "date + months(1)", lambda: D(2024, 1, 31) + Period.months(1))
case("Period.__add__", "out of range", lambda: LAST + Period.days(1), QueltError)
case("Period.__neg__", "-days(-2**31)", lambda: -Period.days(-2**31), QueltError)
case("Period.__mul__", "days(2**30) * 2", lambda: Period.days(2**30) * 2, QueltError)

# Rule
YEARS = P("years", "years", (2000, None))
signature("Rule.fixed", "Rule.fixed", lambda: Rule.fixed,
          [P("month", "int", 7), P("day", "int", 4), P("shift", "opt_spelling", "forward"),
           YEARS])
signature("Rule.nth_weekday", "Rule.nth_weekday", lambda: Rule.nth_weekday,
          [P("n", "int", 3), P("weekday", "spelling", "mon"), P("month", "int", 1), YEARS])
signature("Rule.last_weekday", "Rule.last_weekday", lambda: Rule.last_weekday,
          [P("weekday", "spelling", "mon"), P("month", "int", 5), YEARS])
signature("Rule.easter", "Rule.easter", lambda: Rule.easter,
          [P("days", "int", 39), P("method", "opt_spelling", "orthodox"), YEARS])
signature("Rule.one_off", "Rule.one_off", lambda: Rule.one_off, [P("date", "date", DAY)])
for label, fn in [("fixed(2, 30)", lambda: Rule.fixed(2, 30)), ("fixed(13, 1)", lambda: Rule.fixed(13, 1)),
                  ("fixed(4, 31)", lambda: Rule.fixed(4, 31)), ("nth_weekday(6, ...)", lambda: Rule.nth_weekday(6, "mon", 1)),
                  ("years reversed", lambda: Rule.easter(1, years=(2010, 2000))),
                  ("years low", lambda: Rule.last_weekday("mon", 5, years=(1900, None)))]:
    case("Rule.fixed" if "fixed" in label else "Rule.easter", f"Rule.{label}", fn, QueltError)
for r in RULES:
    signature("Rule.is_holiday", f"{r!r}.is_holiday", lambda r=r: r.is_holiday, [P("date", "date", DAY)])

case("Rule", "Rule()", lambda: Rule(), TypeError)

# Calendar
signature(("Calendar", "Calendar.__new__"), "Calendar", lambda: Calendar,
          [P("name", "text", "c"), P("weekend", "weekday_seq", ["sat", "sun"]),
           P("rules", "rule_seq", RULES)])
case(("Calendar", "Calendar.__new__"), "Calendar(rules=tuple)", lambda: Calendar("c", rules=tuple(RULES)))
DATE_METHODS = ("is_weekend", "is_holiday", "is_business_day", "next_business_day", "prev_business_day",
                "first_business_day_of_month", "last_business_day_of_month")
for cal in CALENDARS:
    for name in DATE_METHODS:
        signature(f"Calendar.{name}", f"{cal!r:.30}.{name}", lambda c=cal, n=name: getattr(c, n),
                  [P("date", "date", DAY)])
        for day in (FIRST, LAST, D(2024, 12, 25), D(2199, 12, 1)):
            case(f"Calendar.{name}", f"{cal!r:.30}.{name}({day})", lambda c=cal, n=name, d=day: getattr(c, n)(d))
    case("Calendar.name", f"{cal!r:.30}.name", lambda c=cal: c.name)
    case("Calendar.weekend", f"{cal!r:.30}.weekend", lambda c=cal: c.weekend)
    for conv in ("unadjusted", "following", "modfollowing", "preceding", "modpreceding"):
        case("Calendar.adjust", f"{cal!r:.30}.adjust(LAST, {conv})", lambda c=cal, v=conv: c.adjust(LAST, v), ANY)
        case("Calendar.advance", f"{cal!r:.30}.advance(.., {conv})",
             lambda c=cal, v=conv: c.advance(D(2024, 1, 31), Period.months(1), v, end_of_month=True), ANY)
    case("Calendar.holidays", f"{cal!r:.30}.holidays", lambda c=cal: c.holidays(D(2024, 1, 1), D(2025, 1, 1)))
    case("Calendar.business_days", f"{cal!r:.30}.business_days",
         lambda c=cal: c.business_days(D(2024, 1, 1), D(2024, 3, 1)))
signature("Calendar.adjust", "Calendar.adjust", lambda: NYSE.adjust,
          [P("date", "date", DAY), P("convention", "spelling", "modfollowing")])
signature("Calendar.advance", "Calendar.advance", lambda: DERIVED.advance,
          [P("date", "date", DAY), P("period", "period", Period.months(1)), P("convention", "spelling", "following"),
           P("end_of_month", "bool", True)])
case("Calendar.advance", "advance(LAST, 1D)", lambda: NYSE.advance(LAST, "daily", "following"), QueltError)
for name in ("holidays", "business_days"):
    signature(f"Calendar.{name}", f"Calendar.{name}", lambda n=name: getattr(CUSTOM, n),
              [P("start", "date", D(2024, 1, 1)), P("end", "date", D(2024, 2, 1))])
    case(f"Calendar.{name}", f"{name}(reversed)", lambda n=name: getattr(NYSE, n)(D(2025, 1, 1), D(2024, 1, 1)))
for cal in (NYSE, DERIVED):
    signature("Calendar.with_name", f"{cal!r:.30}.with_name", lambda c=cal: c.with_name, [P("name", "text", "n")])
    signature("Calendar.with_weekend", f"{cal!r:.30}.with_weekend", lambda c=cal: c.with_weekend,
              [P("weekend", "weekday_seq", ("fri", Weekday.SAT))])
    signature("Calendar.with_rule", f"{cal!r:.30}.with_rule", lambda c=cal: c.with_rule,
              [P("rule", "rule", RULES[2])])
    signature("Calendar.union", f"{cal!r:.30}.union", lambda c=cal: c.union, [P("other", "calendar", CUSTOM)])

# Generation
signature(("Generation", "Generation.__new__"), "Generation", lambda: Generation,
          [P("tenor", "period", Period.months(3)), P("end_of_month", "bool", True)])
for g in GENERATIONS:
    case("Generation.tenor", f"{g!r}.tenor", lambda g=g: g.tenor)
    case("Generation.end_of_month", f"{g!r}.end_of_month", lambda g=g: g.end_of_month)

# Schedule
signature(("Schedule", "Schedule.__new__"), "Schedule", lambda: Schedule, [
    P("effective", "date", D(2024, 3, 15)), P("termination", "date", D(2034, 1, 15)),
    P("tenor", "period", "semiannual"), P("calendar", "calendar", DERIVED),
    P("convention", "opt_spelling", "modfollowing"),
    P("termination_convention", "opt_spelling", "following"),
    P("rule", "opt_spelling", "forward"),
    P("end_of_month", "bool", True),
    P("first_date", "opt_date", D(2024, 9, 30)),
    P("next_to_last_date", "opt_date", D(2033, 9, 30))])
for label, kw in [("effective after termination", dict(effective=D(2035, 1, 1))),
                  ("zero tenor", dict(tenor=Period.ZERO)),
                  ("stub outside", dict(first_date=D(2040, 1, 1))),
                  ("out of range", dict(termination=D(2199, 12, 31), tenor=Period.years(-1), rule="forward"))]:
    args = dict(effective=D(2024, 3, 15), termination=D(2034, 1, 15), tenor="semiannual", calendar=GOV)
    args.update(kw)
    case(("Schedule", "Schedule.__new__"), f"Schedule({label})", lambda a=args: Schedule(**a), ANY)
signature("Schedule.from_dates", "Schedule.from_dates", lambda: Schedule.from_dates,
          [P("dates", "date_seq", (D(2024, 1, 1), D(2024, 6, 1)))])
case("Schedule.from_dates", "from_dates(not ascending)",
     lambda: Schedule.from_dates([D(2024, 6, 1), D(2024, 1, 1)]), QueltError)
for s in SCHEDULES:
    for name in ("dates", "periods", "reference_periods", "generation", "__reversed__"):
        no_args(f"Schedule.{name}", f"Schedule.{name}", lambda s=s, n=name: getattr(s, n))
    case("Schedule.__reversed__", "list(reversed(s))", lambda s=s: list(reversed(s)))
    case("Schedule.__iter__", "list(s)", lambda s=s: list(s))
    case("Schedule.__iter__", "d in s", lambda s=s: D(2030, 1, 15) in s)
    case("Schedule.__len__", "len(s)", lambda s=s: len(s))
    for index in (0, 1, -1, 2, 10**3, -10**3, 2**63, -2**63 - 1, 2**100, slice(1, 3), slice(None, None, -1),
                  slice(0, 50, 7), slice(-2**70, 2**70, 2**70), slice(None, None, 0), "0", None, 1.5,
                  IndexRaises(), IndexHuge(), True, Weekday.MON, slice("a", None)):
        case("Schedule.__getitem__", f"s[{index!r:.30}]", lambda s=s, i=index: s[i], ANY)
    for name in ("previous_date", "next_date", "lower_bound", "after", "until"):
        param = "cutoff" if name in ("after", "until") else "ref_date"
        signature(f"Schedule.{name}", f"Schedule.{name}", lambda s=s, n=name: getattr(s, n),
                  [P(param, "date", D(2025, 1, 1))])
        for day in (FIRST, LAST, D(2024, 3, 15)):
            case(f"Schedule.{name}", f"Schedule.{name}({day})", lambda s=s, n=name, d=day: getattr(s, n)(d))

# DayCount
for name in ("act_360", "act_365_fixed", "act_act_isda", "thirty_360_bond", "thirty_360_us", "thirty_360_european"):
    no_args(f"DayCount.{name}", f"DayCount.{name}", lambda n=name: getattr(DayCount, n))
signature("DayCount.act_act_icma", "DayCount.act_act_icma", lambda: DayCount.act_act_icma,
          [P("frequency", "spelling", "quarterly")])
signature("DayCount.thirty_360_isda", "DayCount.thirty_360_isda", lambda: DayCount.thirty_360_isda,
          [P("termination", "date", D(2030, 1, 1))])
case("DayCount", "DayCount()", lambda: DayCount(), TypeError)
for i, dc in enumerate(DAYCOUNTS):
    # every argument error on two conventions (one bound), the good calls on all
    full = signature if i in (0, 4) else (lambda keys, label, target, params: case(
        keys, f"{label}(good)", lambda: target()(*[p.good for p in params])))
    no_args("DayCount.name", f"{dc!r:.40}.name", lambda dc=dc: dc.name)
    for name in ("day_count", "year_fraction"):
        full(f"DayCount.{name}", f"{dc!r:.40}.{name}", lambda dc=dc, n=name: getattr(dc, n),
             [P("start", "date", D(2024, 3, 15)), P("end", "date", D(2024, 9, 15))])
        for a, b in ((FIRST, LAST), (LAST, FIRST), (DAY, DAY), (D(2024, 2, 29), D(2025, 2, 28))):
            case(f"DayCount.{name}", f"{dc!r:.40}.{name}({a}, {b})", lambda dc=dc, n=name, a=a, b=b: getattr(dc, n)(a, b),
                 ANY)
    for s in SCHEDULES:
        case("DayCount.bind", f"{dc!r:.40}.bind(..)", lambda dc=dc, s=s: dc.bind(s), ANY)
    ref = [P("start", "date", D(2024, 3, 15)), P("end", "date", D(2024, 9, 15)),
           P("ref_start", "date", D(2024, 3, 15)), P("ref_end", "date", D(2024, 9, 15))]
    if i in (3, 4):
        signature("DayCount.year_fraction_with_reference", f"{dc!r:.40}.year_fraction_with_reference",
                  lambda dc=dc: dc.year_fraction_with_reference, ref)
    else:
        case("DayCount.year_fraction_with_reference", f"{dc!r:.40}.year_fraction_with_reference",
             lambda dc=dc: dc.year_fraction_with_reference(*[p.good for p in ref]), ANY)
    case("DayCount.year_fraction_with_reference", "reversed reference",
         lambda dc=dc: dc.year_fraction_with_reference(DAY, DAY, D(2025, 1, 1), D(2024, 1, 1)), ANY)
signature("DayCount.bind", "DayCount.bind", lambda: DAYCOUNTS[3].bind, [P("schedule", "schedule", SCHEDULE)])

# QueltError, the one class quelt's classes do not make
case(("QueltError", "QueltError.__weakref__"), "raise QueltError",
     lambda: (_ for _ in ()).throw(QueltError("x")), QueltError)
case(("QueltError", "QueltError.__weakref__"), "weakref to a QueltError", lambda: weakref.ref(QueltError("x")))


# --- slots shared by the value classes -------------------------------------------

ORDERINGS = (operator.lt, operator.le, operator.gt, operator.ge)
COMPARE_KEYS = ("__eq__", "__ne__", "__lt__", "__le__", "__gt__", "__ge__")


def value_slots(cls, samples):
    n = cls.__name__
    own = vars(cls)
    others = [1, None, "x", hostile.EqRaises(), Period.ZERO if cls is not Period else Weekday.MON]
    for x in samples:
        label = f"{x!r:.40}"
        case(f"{n}.__repr__", f"repr({label})", lambda x=x: repr(x))
        case(f"{n}.__repr__" if "__str__" not in own else f"{n}.__str__", f"str({label})", lambda x=x: str(x))
        case(f"{n}.__hash__", f"hash({label})", lambda x=x: hash(x))
        no_args(f"{n}.__reduce__", f"{label}.__reduce__", lambda x=x: x.__reduce__)
        for proto in (0, 2, pickle.HIGHEST_PROTOCOL):
            case(f"{n}.__reduce__", f"pickle {label} protocol {proto}",
                 lambda x=x, p=proto: pickle.loads(pickle.dumps(x, p)) == x or 1 / 0)
        case(f"{n}.__reduce__", f"copy {label}", lambda x=x: copy.copy(x) == x or 1 / 0)
        case(f"{n}.__reduce__", f"deepcopy {label}", lambda x=x: copy.deepcopy(x) == x or 1 / 0)
        keys = tuple(f"{n}.{k}" for k in COMPARE_KEYS)
        for y in samples[:3] + others:
            case(keys, f"{label} == {y!r:.30}", lambda x=x, y=y: (x == y, x != y, y == x, y != x), ANY)
            for op in ORDERINGS:
                case(keys, f"{op.__name__}({label}, {y!r:.30})", lambda x=x, y=y, op=op: op(x, y), ANY)
            case(keys, f"{label}.__eq__({y!r:.30})", lambda x=x, y=y: x.__eq__(y))


for cls in ENUMS:
    value_slots(cls, [v for v in vars(cls).values() if isinstance(v, cls)])
value_slots(Period, PERIODS)
value_slots(Rule, RULES)
value_slots(Calendar, CALENDARS)
value_slots(Generation, GENERATIONS)
value_slots(Schedule, SCHEDULES)
value_slots(DayCount, DAYCOUNTS)


# --- the rebuild functions on real and mutated pickled forms -----------------------

MUTANT_LEAVES = [None, "bogus", "", "\ud800", -1, 2**31, 2**64, 1.5, b"x", (), [], True,
                 IndexRaises(), hostile.EqRaises(), D(1900, 1, 1), datetime.datetime(2024, 1, 1),
                 hostile.RaisingOrdinal(2024, 1, 1), hostile.SeqLenRaises(), Period.ZERO]


def variants(v):
    """Structural variants of a pickled form: each node replaced by each
    mutant leaf, each container shortened, lengthened and retyped."""
    if isinstance(v, (tuple, list)):
        t = type(v)
        items = list(v)
        for i, item in enumerate(items):
            for alt in variants(item):
                yield t(items[:i] + [alt] + items[i + 1:])
        if items:
            yield t(items[:-1])
        yield t(items + [items[-1] if items else None])
        yield (list if t is tuple else tuple)(items)
    for leaf in MUTANT_LEAVES:
        if leaf is not v:
            yield leaf


def rebuild_cases(samples):
    for x in samples:
        fn, args = x.__reduce__()
        key = fn.__name__
        case(key, f"{key}{args!r:.60}", lambda fn=fn, a=args, x=x: fn(*a) == x or 1 / 0)
        for i in range(len(args)):
            for alt in variants(args[i]):
                mutant = args[:i] + (alt,) + args[i + 1:]
                case(key, f"{key}{mutant!r:.80}", lambda fn=fn, a=mutant: fn(*a), ANY)
        case(key, f"{key}(surplus)", lambda fn=fn, a=args: fn(*a, None), TypeError)
        case(key, f"{key}()", lambda fn=fn: fn(), TypeError)


rebuild_cases(PERIODS)
rebuild_cases(RULES)
rebuild_cases([TARGET, CUSTOM, DERIVED.with_name("again"), TARGET.union(DERIVED)])
rebuild_cases(GENERATIONS)
rebuild_cases(SCHEDULES[:5])
rebuild_cases(DAYCOUNTS)
case("_rebuild_period", "_rebuild_period(keywords)", lambda: _quelt._rebuild_period(unit="days", length=1))
case("_rebuild_generation", "_rebuild_generation(keywords)",
     lambda: _quelt._rebuild_generation(unit="days", length=1, end_of_month=False))


# The recipe size limits: refusals met part-way through a read (with nested recipes already
# made), at a derivation and at the constructor release everything made so far.
def shared_unions(levels, origin="TARGET"):
    inner = (origin, [])
    for _ in range(levels):
        inner = (origin, [("union", inner), ("union", inner)])
    return inner


FULL = Calendar("full", [], [RULES[0]] * (PARTS - 1))  # with its origin, at the limit
BIG_NAME = "x" * NAME_BYTES
case("_rebuild_calendar", "_rebuild_calendar(shared-reference bomb)",
     lambda: _quelt._rebuild_calendar(*shared_unions(40)), QueltError)
case("_rebuild_calendar", "_rebuild_calendar(shared custom origins)",
     lambda: _quelt._rebuild_calendar(*shared_unions(30, ("c", ["sat"], RULES))), QueltError)
case("_rebuild_calendar", "_rebuild_calendar(too many name bytes)",
     lambda: _quelt._rebuild_calendar((BIG_NAME, [], []), [("with_name", "y")]), QueltError)
case("Calendar.with_rule", "with_rule past the part limit", lambda: FULL.with_rule(RULES[1]), QueltError)
case("Calendar.union", "union past the part limit", lambda: TARGET.union(FULL), QueltError)
case("Calendar.with_name", "with_name past the name limit",
     lambda: Calendar(BIG_NAME).with_name("y"), QueltError)
case(("Calendar", "Calendar.__new__"), "Calendar past the part limit",
     lambda: Calendar("x", ["sat"], [RULES[0]] * (PARTS - 1)), QueltError)
