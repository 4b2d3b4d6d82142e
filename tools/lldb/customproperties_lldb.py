# SPDX-License-Identifier: MIT
# LLDB formatters for the property store and its two host libraries: what
# containers, sets, properties, iterators and Varix values hold, as the gdb
# printers show it.
#
# Load with `command script import <this file>` (put the line in ~/.lldbinit;
# see the guide, "Debugging"). The formatters read the libraries' internals
# from their debug information, finding each object's class by its vtable;
# where that is missing they step aside and LLDB shows the raw object. Names
# and texts are cut after target.max-string-summary-length bytes, as LLDB
# cuts strings.
# A host's own debug information often holds the interfaces as declarations
# only, so LLDB cannot dereference their pointers itself: print the pointers
# (`frame variable property`), whose summaries and children these give.

import os
import sys

import lldb

# The text helpers shared with the gdb printers: ../python beside this file,
# in the source tree as in the package.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.realpath(__file__)), "..", "python"))
from customproperties_text import double_text, escaped, quoted, read_text  # noqa: E402

VARIX_KINDS = {0: "bool", 1: "short", 2: "long", 3: "double", 4: "text", 5: "text"}
SHORT_TEXT = 5  # held inside the value
CATEGORY = "customproperties"


def _address(valobj):
    """The address of the object `valobj` is or points to; 0 for null."""
    if valobj.GetType().IsPointerType():
        return valobj.GetValueAsUnsigned(0)
    return valobj.GetLoadAddress()


def _dynamic_class(valobj, address):
    """The class of the polymorphic object at `address`, named by its vtable."""
    error = lldb.SBError()
    vtable = valobj.GetProcess().ReadPointerFromMemory(address, error)
    if error.Fail():
        return None
    name = valobj.GetTarget().ResolveLoadAddress(vtable).GetSymbol().GetName() or ""
    return name[len("vtable for "):] if name.startswith("vtable for ") else None


def _object(valobj, class_name=None, address=None):
    """The object `valobj` is or points to (or the one at `address`) as
    `class_name`, or as its most derived class; None without debug information."""
    target = valobj.GetTarget()
    if address is None and not valobj.GetType().IsPointerType():
        type_ = valobj.GetType().GetCanonicalType().GetUnqualifiedType()
        if type_.GetName() == class_name and type_.GetNumberOfFields() > 0:
            return valobj.GetNonSyntheticValue()  # also a copy an expression made
    address = _address(valobj) if address is None else address
    if not address:
        return None
    class_name = class_name or _dynamic_class(valobj, address)
    type_ = target.FindFirstType(class_name) if class_name else None
    if type_ is None or not type_.IsValid() or type_.GetNumberOfFields() == 0:
        return None
    value = target.CreateValueFromAddress(class_name, lldb.SBAddress(address, target), type_)
    value.SetPreferSyntheticValue(False)  # its members, not the children these formatters give
    return value


def _limit(valobj):
    """LLDB's target.max-string-summary-length: the bytes of a string it shows."""
    debugger = valobj.GetTarget().GetDebugger()
    setting = lldb.SBDebugger.GetInternalVariableValue("target.max-string-summary-length",
                                                       debugger.GetInstanceName())
    return int(setting.GetStringAtIndex(0))


def _bytes(valobj, address, limit=None):
    """The NUL-terminated bytes at `address`; of a longer text the first
    `limit` + 1 (None: all)."""
    process, error = valobj.GetProcess(), lldb.SBError()

    def read(at, size):
        chunk = process.ReadMemory(at, size, error)
        return None if error.Fail() else chunk

    return read_text(read, address, limit)


def _text(valobj, address):
    """The text at `address`, quoted, cut as LLDB cuts strings."""
    limit = _limit(valobj)
    return quoted(_bytes(valobj, address, limit), limit)


def _name(valobj, address):
    """The name at `address`, cut as LLDB cuts strings."""
    limit = _limit(valobj)
    return escaped(_bytes(valobj, address, limit), quote=None, limit=limit)


def _member(value, *path):
    for name in path:
        value = value.GetChildMemberWithName(name)
    return value


def describe_varix(valobj, address=None):
    """The one value a Varix holds, with its kind: `4 (long)`."""
    value = _object(valobj, address=address)
    if value is None or value.GetType().GetName() != "varix::VarixValue":
        return None
    held = _member(value, "held_")
    kind = VARIX_KINDS.get(_member(held, "kind_").GetValueAsUnsigned(), "?")
    if kind == "bool":
        shown = "true" if _member(held, "b_").GetValueAsUnsigned() else "false"
    elif kind == "short":
        shown = str(_member(held, "s_").GetValueAsSigned())
    elif kind == "long":
        shown = str(_member(held, "l_").GetValueAsSigned())
    elif kind == "double":
        data = _member(held, "d_").GetData()
        shown = double_text(data.GetDouble(lldb.SBError(), 0))
    elif _member(held, "kind_").GetValueAsUnsigned() == SHORT_TEXT:
        shown = _text(valobj, held.GetLoadAddress() + 1)  # the bytes after the kind
    else:
        text = _member(held, "text_").GetValueAsUnsigned()
        shown = _text(valobj, text) if text else "null"
    return "%s (%s)" % (shown, kind)


def describe_property(valobj, address=None):
    """`name = value (kind)` of a property."""
    impl = _object(valobj, "CustomPropertyImpl", address)
    if impl is None:
        return None
    name = _name(valobj, _member(impl, "name_").GetValueAsUnsigned())
    value = _member(impl, "value_").GetValueAsUnsigned()
    return "%s = %s" % (name, describe_varix(valobj, value) if value else "null")


class NameIndex(object):
    """The std::map<name, CustomProperty*> of a set, read node by node."""

    def __init__(self, index):
        self.index = index
        impl = _member(index, "_M_t", "_M_impl")
        self.header = _member(impl, "_M_header")
        self.size = _member(impl, "_M_node_count").GetValueAsUnsigned()
        target = index.GetTarget()
        map_type = index.GetType()
        if map_type.IsReferenceType():
            map_type = map_type.GetDereferencedType()
        map_type = map_type.GetCanonicalType()
        self.offset = (target.FindFirstType("std::_Rb_tree_node_base").GetByteSize() +
                       map_type.GetTemplateArgumentType(0).GetByteSize())
        align = target.GetAddressByteSize()
        self.offset = (self.offset + align - 1) // align * align

    def nodes(self):
        """The nodes in name order, as addresses."""
        end = self.header.GetLoadAddress()
        node = _member(self.header, "_M_left")
        for _ in range(self.size):
            if node.GetValueAsUnsigned() == end:
                break
            yield node.GetValueAsUnsigned()
            node = self._successor(node)

    @staticmethod
    def _successor(node):
        right = node.Dereference().GetChildMemberWithName("_M_right")
        if right.GetValueAsUnsigned():
            node = right
            while node.Dereference().GetChildMemberWithName("_M_left").GetValueAsUnsigned():
                node = node.Dereference().GetChildMemberWithName("_M_left")
            return node
        parent = node.Dereference().GetChildMemberWithName("_M_parent")
        while node.GetValueAsUnsigned() == parent.Dereference().GetChildMemberWithName("_M_right").GetValueAsUnsigned():
            node = parent
            parent = parent.Dereference().GetChildMemberWithName("_M_parent")
        if node.Dereference().GetChildMemberWithName("_M_right").GetValueAsUnsigned() != parent.GetValueAsUnsigned():
            node = parent
        return node

    def property_of(self, node):
        """The CustomProperty* a node maps its name to, as an address."""
        return self.index.GetProcess().ReadPointerFromMemory(node + self.offset, lldb.SBError())

    def properties(self):
        return [self.property_of(node) for node in self.nodes()]


def _sets(container):
    """The sets of a container, in the order they were made."""
    sets, element = [], _member(container, "sets_", "qFirst").GetValueAsUnsigned()
    while element:
        sets.append(_object(container, "CustomPropertySet", element))
        element = _member(_object(container, "Q_ELEM", element), "qNext").GetValueAsUnsigned()
    return sets


def container_summary(valobj, internal_dict):
    container = _object(valobj, "CustomPropertyContainer")
    if container is None:
        return None
    return "CustomPropertyContainer with %d keys" % len(_sets(container))


def set_summary(valobj, internal_dict):
    set_ = _object(valobj, "CustomPropertySet")
    if set_ is None:
        return None
    size = NameIndex(_member(set_, "index")).size
    return "%d propert%s" % (size, "y" if size == 1 else "ies")


def property_summary(valobj, internal_dict):
    return describe_property(valobj)


def varix_summary(valobj, internal_dict):
    return describe_varix(valobj)


def iterator_summary(valobj, internal_dict):
    """`CustomPropertyIterator at "b", 2 of 3`, `... at the end, 3 of 3` or
    `... of a deleted container`."""
    iterator = _object(valobj, "CustomPropertySetIterator")
    if iterator is None:
        return None
    pointer = _member(iterator, "index_")
    if not pointer.GetValueAsUnsigned():
        return "CustomPropertyIterator of a deleted container"
    index = NameIndex(pointer.Dereference().GetNonSyntheticValue())  # the map itself, not its children view
    position = _member(iterator, "position_", "_M_node").GetValueAsUnsigned()
    for i, node in enumerate(index.nodes()):
        if node == position:
            impl = _object(valobj, "CustomPropertyImpl", index.property_of(node))
            name = _text(valobj, _member(impl, "name_").GetValueAsUnsigned())
            return "CustomPropertyIterator at %s, %d of %d" % (name, i + 1, index.size)
    return "CustomPropertyIterator at the end, %d of %d" % (index.size, index.size)


class _Children(object):
    """Synthetic children from a list of (name, address) the subclass makes."""

    def __init__(self, valobj, internal_dict):
        self.valobj = valobj
        self.children = []

    def num_children(self):
        return len(self.children)

    def get_child_index(self, name):
        names = [child[0] for child in self.children]
        return names.index(name) if name in names else -1

    def get_child_at_index(self, i):
        if not 0 <= i < len(self.children):
            return None
        name, address, type_name = self.children[i]
        type_ = self.valobj.GetTarget().FindFirstType(type_name)
        return self.valobj.CreateValueFromAddress(name, address, type_)

    def has_children(self):
        return True


class ContainerChildren(_Children):
    """One child per key in use, `[key]`, its set."""

    def update(self):
        container = _object(self.valobj, "CustomPropertyContainer")
        self.children = [] if container is None else [
            ("[%d]" % _member(s, "key").GetValueAsUnsigned(), s.GetLoadAddress(), "CustomPropertySet")
            for s in _sets(container)]
        return False


class SetChildren(_Children):
    """One child per property, in name order."""

    def update(self):
        set_ = _object(self.valobj, "CustomPropertySet")
        self.children = [] if set_ is None else [
            ("[%d]" % i, address, "CustomPropertyImpl")
            for i, address in enumerate(NameIndex(_member(set_, "index")).properties())]
        return False


def __lldb_init_module(debugger, internal_dict):
    module = __name__
    summaries = [  # -e: with the summary, the children (a container's sets, a set's properties)
        ("container_summary", "^CustomPropertyContainer$", "-e"),
        ("set_summary", "^CustomPropertySet$", "-e"),
        ("property_summary", "^CustomProperty(Impl)?$", ""),
        ("iterator_summary", "^CustomProperty(Set)?Iterator$", ""),
        ("varix_summary", r"^(Varix|varix::VarixValue)$", ""),
    ]
    for function, pattern, expand in summaries:
        debugger.HandleCommand('type summary add %s -w %s -F %s.%s -x "%s"' % (expand, CATEGORY, module, function, pattern))
    for provider, pattern in (("ContainerChildren", "^CustomPropertyContainer$"),
                              ("SetChildren", "^CustomPropertySet$")):
        debugger.HandleCommand('type synthetic add -w %s -l %s.%s -x "%s"' % (CATEGORY, module, provider, pattern))
    debugger.HandleCommand("type category enable %s" % CATEGORY)
