# SPDX-License-Identifier: MIT
"""Values as the property store writes them, for the debuggers' printers.

Doubles read as the library's own text (Varix::FormatText with precision -1):
the shortest digits that read back to the same double, in fixed or
scientific notation, whichever is shorter (fixed on a tie). Texts and names
show control characters, quotes and backslashes escaped as in C, and bytes
that are no UTF-8 in octal. A text longer than the debugger's limit for
strings is cut there, with "..." after it, as the debugger cuts strings.
"""

import codecs
import decimal
import math

_ESCAPES = {7: "\\a", 8: "\\b", 9: "\\t", 10: "\\n", 11: "\\v", 12: "\\f", 13: "\\r", 92: "\\\\"}


def double_text(value):
    """`value` (a float) as the library formats it: 19.99, 1e+300, -0, nan."""
    if math.isnan(value):
        return "-nan" if math.copysign(1.0, value) < 0 else "nan"
    sign = "-" if math.copysign(1.0, value) < 0 else ""
    if math.isinf(value):
        return sign + "inf"
    if value == 0:
        return sign + "0"
    # repr gives the shortest digits that read back to the same double.
    number = decimal.Decimal(repr(abs(value)))
    digits = "".join(str(digit) for digit in number.as_tuple().digits).strip("0")
    power = number.adjusted()  # value = d.ddd * 10**power
    if power >= 0:
        whole = digits[: power + 1].ljust(power + 1, "0")
        fixed = whole + ("." + digits[power + 1:] if len(digits) > power + 1 else "")
    else:
        fixed = "0." + "0" * (-power - 1) + digits
    scientific = digits[0] + ("." + digits[1:] if len(digits) > 1 else "") + "e%s%02d" % (
        "+" if power >= 0 else "-", abs(power))
    return sign + (fixed if len(fixed) <= len(scientific) else scientific)


def cut(raw, limit):
    """The bytes `raw` cut to `limit` bytes (None: no limit), leaving out a
    UTF-8 character the cut would split, and whether they were cut."""
    if limit is None or len(raw) <= limit:
        return raw, False
    raw = raw[:limit]
    try:
        raw = codecs.getincrementaldecoder("utf-8")().decode(raw, final=False).encode("utf-8")
    except UnicodeDecodeError:
        pass  # no UTF-8: shown byte by byte
    return raw, True


def escaped(raw, quote='"', limit=None):
    """The bytes `raw` as printable text, with `quote` escaped too; cut after
    `limit` bytes (None: no limit) with "..." after."""
    raw, was_cut = cut(raw, limit)
    try:
        text, utf8 = raw.decode("utf-8"), True
    except UnicodeDecodeError:
        text, utf8 = raw.decode("latin-1"), False
    shown = []
    for character in text:
        code = ord(character)
        if code in _ESCAPES:
            shown.append(_ESCAPES[code])
        elif character == quote:
            shown.append("\\" + quote)
        elif code < 0x20 or code == 0x7F or (not utf8 and code >= 0x80):
            shown.append("\\%03o" % code)
        else:
            shown.append(character)
    return "".join(shown) + ("..." if was_cut else "")


def quoted(raw, limit=None):
    """The bytes `raw` as a quoted, escaped text: "a\\tb"; cut after `limit`
    bytes (None: no limit) with "..." after the closing quote: "ab"..."""
    raw, was_cut = cut(raw, limit)
    return '"%s"' % escaped(raw) + ("..." if was_cut else "")


def read_text(read, address, limit=None):
    """The NUL-terminated bytes at `address`, read with `read(address, size)`
    (bytes; empty or None where memory cannot be read) in pieces that never
    cross a 256-byte boundary, so never a page's; of a longer text the first
    `limit` + 1 bytes (None: all)."""
    pieces, size = [], 0
    while limit is None or size <= limit:
        chunk = read(address, 256 - address % 256)
        if not chunk:
            break
        end = chunk.find(b"\0")
        if end >= 0:
            pieces.append(chunk[:end])
            break
        pieces.append(chunk)
        address, size = address + len(chunk), size + len(chunk)
    return b"".join(pieces)
