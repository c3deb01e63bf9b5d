"""The statement reader's text of a number cell, for the second opinions of its tests:
15 significant digits of the exact binary value, rounded half up; plain for 1e-5 <= |x|
with at most 15 integer digits, "1.5E-7" / "1E15" outside; no sign on zero.
"""
import decimal
import math


def number_text(x):
    if math.isnan(x) or math.isinf(x):
        return "#NUM!"
    if x == 0:
        return "0"
    with decimal.localcontext() as ctx:
        ctx.prec = 15
        ctx.rounding = decimal.ROUND_HALF_UP
        r = +decimal.Decimal(x)          # the exact binary value, rounded once
    sign, digits, exp = r.as_tuple()
    digits = list(digits)
    while len(digits) > 1 and digits[-1] == 0:
        digits.pop()
        exp += 1
    e = exp + len(digits)                # value = 0.<digits> * 10^e
    text = "".join(map(str, digits))
    if -4 <= e <= 15:
        if e <= 0:
            s = "0." + "0" * -e + text
        elif len(text) <= e:
            s = text + "0" * (e - len(text))
        else:
            s = text[:e] + "." + text[e:]
    else:
        s = text[0] + ("." + text[1:] if len(text) > 1 else "") + "E" + ("-" if e - 1 < 0 else "") + str(abs(e - 1))
    return ("-" if sign else "") + s
