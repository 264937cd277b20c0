import datetime
import pickle

from quelt import Calendar, Rule, _quelt, calendars
from threads import background, run_threads

D = datetime.date


def test_shared_calendar_under_threads():
    # One calendar shared by scanning and adjusting threads while others
    # unpickle calendars; every answer must match the single-threaded one.
    shared = calendars.us.NYSE.union(calendars.TARGET).with_rule(Rule.one_off(D(2026, 8, 3)))
    span = (D(1990, 1, 1), D(2060, 1, 1))
    holidays = shared.holidays(*span)
    business = shared.business_days(*span)
    days = [D(2020, 1, 1) + datetime.timedelta(n) for n in range(0, 3000, 7)]
    adjusted = [shared.adjust(d, "modfollowing") for d in days]
    blobs = [pickle.dumps(c) for c in (shared, calendars.uk.SETTLEMENT.with_name("x"), calendars.us.SOFR)]
    expected = [pickle.loads(b) for b in blobs]

    def scanner():
        for _ in range(20):
            assert shared.holidays(*span) == holidays
            assert shared.business_days(*span) == business

    def adjuster():
        for _ in range(20):
            assert [shared.adjust(d, "modfollowing") for d in days] == adjusted

    def unpickler():
        for _ in range(50):
            assert [pickle.loads(b) for b in blobs] == expected
            assert _quelt._rebuild_calendar("us::NYSE", [("with_name", "n")]).name == "n"

    run_threads(scanner, scanner, scanner, adjuster, adjuster, unpickler, unpickler, unpickler)


def test_ops_list_shrunk_by_another_thread():
    # Unpickling reads a list another thread keeps shortening and refilling:
    # each read must see a prefix of the list, never crash.
    ops = [("with_name", str(i)) for i in range(50)]

    def mutate():
        del ops[25:]
        ops.extend(("with_name", str(i)) for i in range(25, 50))

    with background(mutate):
        for _ in range(300):
            name = _quelt._rebuild_calendar("TARGET", ops).name
            assert 0 <= int(name) < 50


def test_shared_recipes_die_in_any_thread():
    # Unions share the recipes they unite: each worker drops its only hold on a calendar sharing
    # one 100-deep chain, so whichever worker ends last frees the chain, and every worker frees
    # the unions it made of it as it goes.
    chain = Calendar("leaf", ["sat"], [Rule.fixed(1, 1)])
    for i in range(99):
        chain = Calendar(f"c{i}", ["sun"]).union(chain)
    boxes = [[chain.with_name(str(i))] for i in range(8)]
    del chain

    def worker(box):
        expected = repr(calendars.TARGET.union(box[0].with_name("leaf")))

        def work():
            base = box.pop()
            for _ in range(30):
                assert repr(calendars.TARGET.union(base.with_name("leaf"))) == expected
        return work

    run_threads(*[worker(box) for box in boxes])
    assert boxes == [[]] * 8
