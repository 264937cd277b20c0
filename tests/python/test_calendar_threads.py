import datetime
import pickle
import threading

from quelt import Rule, _quelt, calendars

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

    barrier = threading.Barrier(8)
    failures = []

    def scanner():
        barrier.wait()
        for _ in range(20):
            if shared.holidays(*span) != holidays or shared.business_days(*span) != business:
                failures.append("scan")

    def adjuster():
        barrier.wait()
        for _ in range(20):
            if [shared.adjust(d, "modfollowing") for d in days] != adjusted:
                failures.append("adjust")

    def unpickler():
        barrier.wait()
        for _ in range(50):
            if [pickle.loads(b) for b in blobs] != expected:
                failures.append("pickle")
            if _quelt._rebuild_calendar("us::NYSE", [("with_name", "n")]).name != "n":
                failures.append("rebuild")

    threads = [threading.Thread(target=f) for f in (scanner, scanner, scanner, adjuster, adjuster,
                                                    unpickler, unpickler, unpickler)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert failures == []


def test_ops_list_shrunk_by_another_thread():
    # Unpickling reads a list another thread keeps shortening and refilling:
    # each read must see a prefix of the list, never crash.
    ops = [("with_name", str(i)) for i in range(50)]
    stop = threading.Event()

    def mutate():
        while not stop.is_set():
            del ops[25:]
            ops.extend(("with_name", str(i)) for i in range(25, 50))

    t = threading.Thread(target=mutate)
    t.start()
    try:
        for _ in range(300):
            name = _quelt._rebuild_calendar("TARGET", ops).name
            assert 0 <= int(name) < 50
    finally:
        stop.set()
        t.join()
