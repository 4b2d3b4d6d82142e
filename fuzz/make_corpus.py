#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Writes the fuzzer's starting inputs into fuzz/corpus/.

Each input is a sequence of operations in the byte format that
fuzz/Decoder.h documents (operation byte, then its argument bytes).
Run it again after changing that format: python3 fuzz/make_corpus.py
"""
import os

CREATE, DESTROY, ADD, ADD_NULL_NAME, REMOVE, REMOVE_ALL, GET = range(7)
SET_PROP, GET_PROP, EXP_GET_PROPERTY, EXP_SET, EXP_GET = range(7, 12)
ITER_CREATE, NEXT, RESET, COUNT, ITER_DESTROY, REMOVE_RETURNED, FAIL_AT, ADD_MANY = range(12, 20)
REMOVE_AT_POSITION = 20

# Indexes into the fuzzer's tables.
KEYS = 3
NAMES = {"": 0, "a": 1, "A": 2, "ab": 3, "b": 4, "eacute": 5, "ff": 6, "long": 7}
BOOL, SHORT, INT, LONG, DOUBLE, TEXT, VARIX = range(7)
OWNER_SLOT0, OWNER_SLOT1, OWNER_NONE, OWNER_CONTAINER, OWNER_NULL = range(5)
STRIDE_1, STRIDE_2_16, STRIDE_2_24_PLUS_1, STRIDE_GOLDEN = range(4)


def add_many(slot, count, base, stride, name, v):
    """count keys (1 to 64): base << 24 + i * stride."""
    return [ADD_MANY, slot, count - 1, base, stride, name] + v


def value(kind, sel=1, inner=None):
    """[type][selector]; a Varix value carries an inner type and selector."""
    if kind == VARIX:
        return [VARIX, inner[0], inner[1]]
    return [kind, sel]


def every_type_value(i):
    return [value(BOOL, i), value(SHORT, i), value(INT, i), value(LONG, i),
            value(DOUBLE, i), value(TEXT, i), value(VARIX, inner=(TEXT, i))]


def basic():
    ops = [[CREATE, 0]]
    names = list(NAMES.values())
    for n, v in zip(names, every_type_value(3)):
        ops.append([ADD, 0, 0, n] + v)
    ops.append([ADD, 0, 0, NAMES["a"]] + value(DOUBLE, 2))  # taken name
    ops.append([ADD, 0, 1, NAMES["a"]] + value(TEXT, 17))   # same name, other key
    for n in names:
        for t in range(7):
            ops.append([GET_PROP, 0, 0, n, t, 0])
    ops.append([SET_PROP, 0, 0, NAMES["A"]] + value(TEXT, 9))
    ops.append([GET_PROP, 0, 0, NAMES["A"], DOUBLE, 0])
    ops.append([GET_PROP, 0, 0, NAMES["A"], TEXT, 1])
    ops += [[REMOVE, 0, 0, NAMES["ab"]], [REMOVE, 0, 0, NAMES["ab"]], [REMOVE, 0, 2, NAMES["ab"]]]
    ops += [[REMOVE_ALL, 0, 1], [GET, 0, 1, NAMES["a"]], [DESTROY, 0]]
    return ops


def iterators():
    ops = [[CREATE, 1], [ITER_CREATE, 1, 2, 0]]
    ops += [[ADD, 1, 2, NAMES[n]] + value(INT, 2) for n in ("a", "b", "")]
    ops += [[ITER_CREATE, 1, 2, 1], [NEXT, 1], [NEXT, 1]]
    ops += [[ADD, 1, 2, NAMES["A"]] + value(SHORT, 5), [ADD, 1, 2, NAMES["ab"]] + value(BOOL, 1)]
    ops += [[NEXT, 1], [REMOVE_RETURNED, 1], [NEXT, 1], [REMOVE_RETURNED, 1], [COUNT, 1]]
    ops += [[NEXT, 0], [RESET, 0], [NEXT, 0], [NEXT, 0], [NEXT, 0], [NEXT, 0]]
    ops += [[REMOVE_ALL, 1, 2], [NEXT, 1], [RESET, 1], [NEXT, 1]]
    ops += [[ADD, 1, 2, NAMES["long"]] + value(LONG, 4), [NEXT, 1], [RESET, 1], [NEXT, 1]]
    ops += [[ITER_CREATE, 1, 0, 2], [ITER_CREATE, 1, 2, 3], [NEXT, 3]]
    ops += [[DESTROY, 1], [ITER_DESTROY, 0], [CREATE, 1], [ITER_DESTROY, 1], [ITER_DESTROY, 3]]
    return ops


def removals():
    """Removes what iterators stand on: several at one name, one deleted from
    among them, all of a key, and the container under two of them."""
    ops = [[CREATE, 0]]
    ops += [[ADD, 0, 1, NAMES[n]] + value(INT, 3) for n in ("a", "ab", "b", "")]
    ops += [[ITER_CREATE, 0, 1, i] for i in range(3)]
    ops += [[NEXT, 0], [NEXT, 1], [REMOVE_AT_POSITION, 0], [NEXT, 0], [NEXT, 1]]
    ops += [[REMOVE, 0, 1, NAMES["b"]], [NEXT, 0], [NEXT, 1], [ITER_DESTROY, 1]]
    ops += [[REMOVE_AT_POSITION, 2], [NEXT, 2], [REMOVE_ALL, 0, 1], [NEXT, 2], [RESET, 2], [NEXT, 2]]
    ops += [[ADD, 0, 1, NAMES["A"]] + value(BOOL, 1), [NEXT, 0], [RESET, 0], [NEXT, 0]]
    ops += [[ITER_CREATE, 0, 1, 3], [REMOVE_AT_POSITION, 3], [NEXT, 3], [COUNT, 3]]
    ops += [[DESTROY, 0], [NEXT, 0], [COUNT, 0], [RESET, 0], [NEXT, 2], [ITER_DESTROY, 2]]
    ops += [[CREATE, 0], [NEXT, 0], [ITER_DESTROY, 0], [ITER_DESTROY, 3]]
    return ops


def failures():
    ops = [[CREATE, 0]]
    for n in range(10):
        ops += [[FAIL_AT, n], [ADD, 0, n % KEYS, NAMES["long"]] + value(TEXT, 17)]
    for n in range(6):
        ops += [[FAIL_AT, n], [ADD, 0, 1, NAMES["b"]] + value(VARIX, inner=(TEXT, 13))]
    for n in range(3):
        ops += [[FAIL_AT, n], [ITER_CREATE, 0, 2, n]]
    ops += [[ADD, 0, 0, NAMES["a"]] + value(DOUBLE, 5), [ADD, 0, 0, NAMES["b"]] + value(TEXT, 13)]
    for n in range(4):
        ops += [[FAIL_AT, n], [GET_PROP, 0, 0, NAMES["a"], TEXT, 0]]
        ops += [[FAIL_AT, n], [GET_PROP, 0, 0, NAMES["b"], TEXT, 0]]
        ops += [[FAIL_AT, n], [EXP_GET, OWNER_SLOT0, 0, NAMES["b"], VARIX, 0]]
        ops += [[FAIL_AT, n], [SET_PROP, 0, 0, NAMES["a"]] + value(TEXT, 14)]
    ops += [[DESTROY, 0], [FAIL_AT, 0], [CREATE, 0], [CREATE, 0]]
    return ops


def owners():
    ops = [[CREATE, 0], [CREATE, 1]]
    ops += [[ADD, 0, 0, NAMES["a"]] + value(INT, 1), [ADD, 1, 0, NAMES["a"]] + value(TEXT, 4)]
    for owner in range(5):
        ops.append([EXP_GET_PROPERTY, owner, 0, NAMES["a"]])
        for t in range(7):
            ops.append([EXP_GET, owner, 0, NAMES["a"], t, 0])
            ops.append([EXP_GET, owner, 0, NAMES["a"], t, 1])
        for v in every_type_value(6):
            ops.append([EXP_SET, owner, 0, NAMES["a"]] + v)
            ops.append([EXP_GET, owner, 0, NAMES["a"], TEXT, 0])
    ops += [[ADD_NULL_NAME, 0, 2] + value(BOOL), [EXP_GET, OWNER_SLOT0, 2, NAMES["A"], INT, 0]]
    ops += [[DESTROY, 0], [EXP_GET, OWNER_SLOT0, 0, NAMES["a"], INT, 0]]
    return ops


def many_keys():
    """Grows the key index past a thousand keys, then drops it with a failed
    request at every point of small runs of new keys, and rebuilds it."""
    # 1,088 keys, 0 and 7 among them: the index doubles up to 4,096 slots.
    ops = [[CREATE, 0]] + [add_many(0, 64, base, STRIDE_1, NAMES["a"], value(INT, 1)) for base in range(17)]
    for n in range(12):
        ops += [[FAIL_AT, n], add_many(0, 6, 100 + n, STRIDE_2_16, NAMES["b"], value(LONG, 2))]
    ops += [add_many(0, 40, 200, STRIDE_GOLDEN, NAMES["long"], value(TEXT, 13))]
    ops += [[GET, 0, 0, NAMES["a"]], [GET, 0, 1, NAMES["a"]], [ITER_CREATE, 0, 1, 0], [NEXT, 0]]
    # Six keys into a new container: requests 1, 7 and 13 are the index's.
    for n in range(14):
        ops += [[CREATE, 1], [FAIL_AT, n], add_many(1, 6, 0xFF, STRIDE_2_24_PLUS_1, NAMES["A"], value(BOOL, 1))]
    # Refused when built for the first key, and again when rebuilt for the second.
    ops += [[CREATE, 1], [FAIL_AT, 1], add_many(1, 1, 9, STRIDE_1, NAMES["A"], value(BOOL, 1))]
    ops += [[FAIL_AT, 1], add_many(1, 1, 10, STRIDE_1, NAMES["A"], value(BOOL, 1))]
    ops += [add_many(1, 11, 11, STRIDE_1, NAMES["A"], value(BOOL, 1)), [GET, 1, 0, NAMES["A"]]]
    ops += [[DESTROY, 0], [DESTROY, 1]]
    return ops


def main():
    folder = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")
    os.makedirs(folder, exist_ok=True)
    for make in (basic, iterators, removals, failures, owners, many_keys):
        data = bytes(b for op in make() for b in op)
        with open(os.path.join(folder, make.__name__), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
