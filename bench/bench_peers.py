"""The same questions asked of other Python libraries, where the root has
them (each peer is skipped when it does not import), timed against the same
floors as quelt's own calls.

    ./dev run python3.14 bench/bench_peers.py
"""

import datetime
import importlib

from quelt import _quelt
from table import Row, run
from timing import floor

NYSE = _quelt._builtin("us::NYSE")
BUSINESS_DAY = datetime.date(2024, 7, 3)
HOLIDAY = datetime.date(2024, 7, 4)


def optional(name):
    try:
        return importlib.import_module(name)
    except Exception:
        return None


def rows():
    nothing, in_out = "floor: nothing(x)", "floor: date_in_out(d)"
    hols = NYSE.holidays(datetime.date(1990, 1, 1), datetime.date(2060, 1, 1))
    env = {"F": floor(), "bd": BUSINESS_DAY, "hol": HOLIDAY}
    out = [Row(nothing, "F.nothing(bd)", env), Row(in_out, "F.date_in_out(bd)", env)]
    np = optional("numpy")
    if np is not None:
        env.update(np=np, bdc=np.busdaycalendar(holidays=hols), hol64=np.datetime64(HOLIDAY))
        out.append(Row("peer numpy is_busday(date)", "np.is_busday(bd, busdaycal=bdc)", env, nothing))
        out.append(Row("peer numpy busday_offset(datetime64, 0, modfollowing)",
                       "np.busday_offset(hol64, 0, roll='modifiedfollowing', busdaycal=bdc)", env, in_out))
    pd = optional("pandas")
    if pd is not None:
        env.update(cbd=pd.offsets.CustomBusinessDay(holidays=hols), ts=pd.Timestamp(HOLIDAY))
        out.append(Row("peer pandas Timestamp + CustomBusinessDay", "ts + cbd", env, in_out))
    holidays = optional("holidays")
    if holidays is not None:
        env.update(us=holidays.financial_holidays("NYSE", years=range(2020, 2030)))
        out.append(Row("peer holidays membership", "hol in us", env, nothing))
    return out


if __name__ == "__main__":
    run(rows())
