# SPDX-License-Identifier: MIT
# gdb pretty-printers for the property store and its two host libraries.
#
# Load with `source <this file>`, or let gdb auto-load it through the
# libCustomProperties.so.<version>-gdb.py script installed beside the library
# (see the guide, "Debugging"). The printers read the libraries' internals
# from their debug information; where that is missing they step aside and gdb
# prints the raw object. Names and texts are cut after `print elements` bytes,
# as gdb cuts strings.

import os
import sys

import gdb
import gdb.printing

# The text helpers shared with the LLDB formatters: ../python beside this
# file, in the source tree as in the package.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.realpath(__file__)), "..", "python"))
from customproperties_text import double_text, escaped, quoted, read_text  # noqa: E402

VARIX_KINDS = {0: "bool", 1: "short", 2: "long", 3: "double", 4: "text", 5: "text"}
SHORT_TEXT = 5  # held inside the value


def _limit():
    """gdb's `print elements`: the bytes of a string it shows; None: all."""
    return gdb.parameter("print elements") or None


def _bytes(char_pointer, limit=None):
    """The NUL-terminated bytes `char_pointer` points to; of a longer text
    the first `limit` + 1 (None: all)."""
    inferior = gdb.selected_inferior()
    return read_text(lambda address, size: inferior.read_memory(address, size).tobytes(),
                     int(char_pointer), limit)


def _text(char_pointer):
    """The text `char_pointer` points to, quoted, cut as gdb cuts strings."""
    limit = _limit()
    return quoted(_bytes(char_pointer, limit), limit) if char_pointer else "null"


def _name(char_pointer):
    """The name `char_pointer` points to, cut as gdb cuts strings."""
    limit = _limit()
    return escaped(_bytes(char_pointer, limit), quote=None, limit=limit)


def _cast_to(value, type_name):
    """`value` (an object) seen as the class `type_name`, or None."""
    try:
        target = gdb.lookup_type(type_name)
    except gdb.error:
        return None
    return value.address.cast(target.pointer()).dereference()


def _dynamic(value):
    """`value` (an object of a polymorphic class) as its most derived class."""
    try:
        dynamic = value.dynamic_type
    except gdb.error:
        return value
    if dynamic is None or dynamic == value.type:
        return value
    return value.address.cast(dynamic.pointer()).dereference()


def describe_varix(varix):
    """The one value a Varix holds, with its kind: `4 (long)`."""
    value = _dynamic(varix)
    if value.type.strip_typedefs().tag != "varix::VarixValue":
        return None
    held = value["held_"]
    kind = VARIX_KINDS.get(int(held["kind_"]), "?")
    if kind == "bool":
        shown = "true" if bool(held["b_"]) else "false"
    elif kind == "short":
        shown = str(int(held["s_"]))
    elif kind == "long":
        shown = str(int(held["l_"]))
    elif kind == "double":
        shown = double_text(float(held["d_"]))
    elif int(held["kind_"]) == SHORT_TEXT:
        bytes_after_kind = held.address.cast(gdb.lookup_type("char").pointer()) + 1
        shown = _text(bytes_after_kind)
    else:
        shown = _text(held["text_"])
    return "%s (%s)" % (shown, kind)


def describe_property(prop):
    """`name = value (kind)` of a property."""
    impl = _dynamic(prop)
    if impl.type.strip_typedefs().tag != "CustomPropertyImpl":
        impl = _cast_to(prop, "CustomPropertyImpl")
    if impl is None:  # the library's debug information is not loaded
        return "CustomProperty at %s" % prop.address
    name = _name(impl["name_"])
    value = impl["value_"]
    shown = describe_varix(value.dereference()) if value else "null"
    return "%s = %s" % (name, shown)


def queue_elements(queue):
    """The elements of a QUEUE, front to back, as Q_ELEM pointers."""
    element = queue["qFirst"]
    while element:
        yield element
        element = element.dereference()["qNext"]


class NameIndex(object):
    """The std::map<name, CustomProperty*> of a set, read node by node."""

    def __init__(self, index):
        self.index = index
        impl = index["_M_t"]["_M_impl"]
        self.header = impl["_M_header"]
        self.size = int(impl["_M_node_count"])
        self.base_size = gdb.lookup_type("std::_Rb_tree_node_base").sizeof
        self.key_size = index.type.strip_typedefs().template_argument(0).sizeof
        self.mapped = index.type.strip_typedefs().template_argument(1)

    def nodes(self):
        """The nodes in name order, as addresses."""
        node = self.header["_M_left"]
        end = self.header.address
        for _ in range(self.size):
            yield node
            node = self._successor(node)
            if node == end:
                break

    @staticmethod
    def _successor(node):
        if node["_M_right"]:
            node = node["_M_right"]
            while node["_M_left"]:
                node = node["_M_left"]
            return node
        parent = node["_M_parent"]
        while node == parent["_M_right"]:
            node = parent
            parent = parent["_M_parent"]
        if node["_M_right"] != parent:
            node = parent
        return node

    def mapped_of(self, node):
        """The CustomProperty* of a node: after the node header and the name."""
        address = int(node) + self.base_size + self.key_size
        align = self.mapped.alignof
        address = (address + align - 1) // align * align
        return gdb.Value(address).cast(self.mapped.pointer()).dereference()

    def properties(self):
        for node in self.nodes():
            yield self.mapped_of(node)


class PropertySetPrinter(object):
    """`2 properties = {a = 1 (long), b = "x" (text)}`"""

    def __init__(self, value):
        self.value = value
        self.index = NameIndex(value["index"])

    def to_string(self):
        return "%d propert%s" % (self.index.size, "y" if self.index.size == 1 else "ies")

    def children(self):
        for i, prop in enumerate(self.index.properties()):
            yield "[%d]" % i, prop.dereference()

    def display_hint(self):
        return "array"


class ContainerPrinter(object):
    """Each key in use with its properties, in the order the sets were made."""

    def __init__(self, value):
        self.value = value

    def _sets(self):
        set_type = gdb.lookup_type("CustomPropertySet").pointer()
        for element in queue_elements(self.value["sets_"]):
            yield element.cast(set_type).dereference()

    def to_string(self):
        return "CustomPropertyContainer with %d keys" % sum(1 for _ in self._sets())

    def children(self):
        for s in self._sets():
            yield "key", int(s["key"])
            yield "set", s

    def display_hint(self):
        return "map"


class PropertyPrinter(object):
    def __init__(self, value):
        self.value = value

    def to_string(self):
        return describe_property(self.value)


class VarixPrinter(object):
    def __init__(self, value, text):
        self.text = text

    def to_string(self):
        return self.text


class IteratorPrinter(object):
    """`at "b", 2 of 3`, `at the end, 3 of 3` or `of a deleted container`."""

    def __init__(self, value):
        self.value = _dynamic(value)

    def to_string(self):
        pointer = self.value["index_"]
        if not int(pointer):
            return "CustomPropertyIterator of a deleted container"
        index = NameIndex(pointer.dereference())
        position = self.value["position_"]["_M_node"]
        for i, node in enumerate(index.nodes()):
            if node == position:
                prop = _dynamic(index.mapped_of(node).dereference())
                name = _text(prop["name_"])
                return "CustomPropertyIterator at %s, %d of %d" % (name, i + 1, index.size)
        return "CustomPropertyIterator at the end, %d of %d" % (index.size, index.size)


def _lookup(value):
    type_ = value.type.strip_typedefs()
    if type_.code != gdb.TYPE_CODE_STRUCT:
        return None
    tag = type_.tag
    try:
        if tag == "CustomPropertyContainer":
            return ContainerPrinter(value)
        if tag == "CustomPropertySet":
            return PropertySetPrinter(value)
        if tag in ("CustomProperty", "CustomPropertyImpl"):
            return PropertyPrinter(value)
        if tag in ("CustomPropertyIterator", "CustomPropertySetIterator"):
            return IteratorPrinter(value)
        if tag in ("Varix", "varix::VarixValue"):
            text = describe_varix(value)
            return VarixPrinter(value, text) if text else None
    except gdb.error:
        return None  # no debug information for the internals: print the raw object
    return None


def register(objfile=None):
    """Adds the printers to `objfile`, or to every program when None."""
    gdb.printing.register_pretty_printer(objfile, _lookup, replace=True)


_lookup.name = "CustomProperties"
_lookup.enabled = True
register()
