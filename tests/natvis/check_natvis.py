#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Checks a .natvis file against the type records of PDBs.

Usage: check_natvis.py <file.natvis> <pdbutil> <module.pdb>...

The file must be well-formed XML of the natvis namespace; every type it
names must be a class of the PDBs, and every expression it holds must
resolve: each member on the type it is read from (through base classes,
pointers and references), each cast to a type of the PDBs, each comparison
of an enumeration with a number to one of its enumerators. What Visual
Studio shows is not checked here; the PDBs are the libraries' own.
"""

import re
import subprocess
import sys
import xml.etree.ElementTree as ElementTree

NAMESPACE = "{http://schemas.microsoft.com/vstudio/debugger/natvis/2010}"
BUILTINS = {"int", "bool", "char", "unsigned", "long", "short", "double"}


class Types:
    """The classes, pointers and enumerations of llvm-pdbutil's type dump."""

    def __init__(self):
        self.records = {}  # (pdb, id) -> record
        self.classes = {}  # name -> (pdb, id) of its definition
        self.enums = {}  # name -> {enumerator value}

    def load(self, pdb, dump):
        records = {}
        current = None
        for line in dump.splitlines():
            head = re.match(r"\s+0x([0-9A-F]+) \| (LF_\w+) \[size = \d+\](?: `(.*)`)?$", line)
            if head:
                current = {"kind": head.group(2), "name": head.group(3), "body": []}
                records[head.group(1)] = current
            elif current is not None:
                current["body"].append(line.strip())
        for ident, record in records.items():
            self.records[(pdb, ident)] = record
            body = " ".join(record["body"])
            record["text"] = body
            if record["kind"] in ("LF_CLASS", "LF_STRUCTURE") and "forward ref" not in body:
                self.classes.setdefault(record["name"], (pdb, ident))
            if record["kind"] == "LF_ENUM":
                fields = re.search(r"field list: 0x([0-9A-F]+)", body)
                values = set()
                if fields:
                    values = {int(v) for v in re.findall(r"LF_ENUMERATE \[\w+ = (\d+)\]",
                                                         " ".join(records[fields.group(1)]["body"]))}
                self.enums.setdefault(record["name"], set()).update(values)

    def resolve(self, pdb, ident):
        """A type id of `pdb` as ("class", name), ("pointer", type), ("enum", name) or ("builtin", name)."""
        if int(ident, 16) < 0x1000:
            return ("builtin", "simple")
        record = self.records[(pdb, ident)]
        kind, text = record["kind"], record["text"]
        if kind in ("LF_CLASS", "LF_STRUCTURE", "LF_UNION"):
            return ("class", record["name"])
        if kind == "LF_ENUM":
            return ("enum", record["name"])
        if kind == "LF_MODIFIER":
            return self.resolve(pdb, re.search(r"referent = 0x([0-9A-F]+)", text).group(1))
        if kind == "LF_POINTER":
            target = re.search(r"referent = 0x([0-9A-F]+)", text).group(1)
            mode = re.search(r"mode = ([\w ]+?),", text).group(1)
            pointee = self.resolve(pdb, target)
            return pointee if "ref" in mode else ("pointer", pointee)
        return ("builtin", kind)

    def member(self, class_name, name):
        """The type of data member `name` of `class_name` or of one of its bases, or None."""
        if class_name not in self.classes:
            return None
        pdb, ident = self.classes[class_name]
        fields = re.search(r"field list: 0x([0-9A-F]+)", self.records[(pdb, ident)]["text"])
        if not fields:
            return None
        body = self.records[(pdb, fields.group(1))]["body"]
        for line in body:
            found = re.match(r"- LF_(?:STMEMBER|MEMBER) \[name = `(.*?)`, Type = 0x([0-9A-F]+)", line)
            if found and found.group(1) == name:
                return self.resolve(pdb, found.group(2))
        for i, line in enumerate(body):
            if line.startswith("- LF_BCLASS"):
                base = self.resolve(pdb, re.search(r"type = 0x([0-9A-F]+)", body[i + 1]).group(1))
                found = self.member(base[1], name) if base[0] == "class" else None
                if found:
                    return found
        return None


class Expression:
    """A natvis expression read against Types, in the context of one class."""

    TOKEN = re.compile(r"\s*(->|==|!=|&&|\|\||[)*&.!<>+\-]|0x[0-9A-Fa-f]+|\d+|[A-Za-z_]\w*(?:::\w+)*)")
    OPERATORS = re.compile(r"->|\.|==|!=|&&|\|\||\+")

    def __init__(self, types, context, text, where):
        self.types, self.context, self.where = types, context, where
        self.text = re.sub(r",\s*\w+$", "", text.strip())  # a format specifier: name_,s8
        self.tokens = self.tokenize(self.text)
        self.at = 0

    def tokenize(self, text):
        """Tokens; a cast `(T*)` or `(int)` is one ("cast", type) token."""
        tokens, position = [], 0
        while position < len(text):
            if text[position].isspace():
                position += 1
                continue
            if text[position] == "(":
                depth, close = 0, position
                while close < len(text):
                    depth += {"(": 1, ")": -1}.get(text[close], 0)
                    if depth == 0:
                        break
                    close += 1
                inner = text[position + 1:close].strip()
                name = inner.rstrip("*").strip()
                if inner in BUILTINS or (inner.endswith("*") and not self.OPERATORS.search(inner)):
                    if name not in BUILTINS and name not in self.types.classes:
                        self.fail("no type %s in the PDBs" % name)
                    tokens.append(("cast", ("builtin", name) if inner in BUILTINS else ("pointer", ("class", name))))
                    position = close + 1
                    continue
                tokens.append("(")
                position += 1
                continue
            match = self.TOKEN.match(text, position)
            if not match:
                self.fail("cannot read %r" % text[position:])
            tokens.append(match.group(1))
            position = match.end()
        return tokens

    def fail(self, why):
        raise SystemExit("%s: %s in `%s`" % (self.where, why, self.text))

    def peek(self):
        return self.tokens[self.at] if self.at < len(self.tokens) else None

    def take(self, expected=None):
        token = self.peek()
        if token is None or (expected and token != expected):
            self.fail("expected %s" % (expected or "more"))
        self.at += 1
        return token

    def parse(self):
        result = self.binary()
        if self.peek() is not None:
            self.fail("unexpected %r" % (self.peek(),))
        return result

    def binary(self):
        left = self.unary()
        while self.peek() in ("==", "!=", "&&", "||", "<", ">", "+", "-"):
            operator = self.take()
            before = self.at
            right = self.unary()
            if operator in ("==", "!=") and left[0] == "enum" and right == ("builtin", "number"):
                if int(self.tokens[before], 0) not in self.types.enums.get(left[1], set()):
                    self.fail("%s has no enumerator %s" % (left[1], self.tokens[before]))
            left = ("builtin", "result")
        return left

    def unary(self):
        token = self.peek()
        if token == "*":
            self.take()
            value = self.unary()
            if value[0] != "pointer":
                self.fail("* of no pointer")
            return value[1]
        if token == "&":
            self.take()
            return ("pointer", self.unary())
        if token == "!":
            self.take()
            self.unary()
            return ("builtin", "result")
        if isinstance(token, tuple):  # a cast
            self.take()
            value = self.unary()
            if token[1][0] == "builtin" and value[0] == "enum":
                return value  # (int)kind_ == 4: the enumeration is what the number is checked against
            if token[1][0] == "pointer" and value[0] != "pointer":
                self.fail("cast of no pointer to %s*" % token[1][1][1])
            return token[1]
        if token == "(":
            self.take("(")
            value = self.binary()
            self.take(")")
            return self.postfix(value)
        return self.postfix(self.primary())

    def primary(self):
        token = self.take()
        if re.match(r"^(0x[0-9A-Fa-f]+|\d+)$", token):
            return ("builtin", "number")
        if token == "this":
            return ("pointer", self.context)
        found = self.types.member(self.context[1], token)
        if not found:
            self.fail("%s has no member %s" % (self.context[1], token))
        return found

    def postfix(self, value):
        while self.peek() in (".", "->"):
            operator = self.take()
            name = self.take()
            if operator == "->":
                if value[0] != "pointer":
                    self.fail("-> on no pointer before %s" % name)
                value = value[1]
            if value[0] != "class":
                self.fail("member %s of no class" % name)
            found = self.types.member(value[1], name)
            if not found:
                self.fail("%s has no member %s" % (value[1], name))
            value = found
        return value


def check(types, natvis):
    root = ElementTree.parse(natvis).getroot()
    if root.tag != NAMESPACE + "AutoVisualizer":
        raise SystemExit("%s: not a natvis file (root %s)" % (natvis, root.tag))
    count = 0
    for element in root.iter(NAMESPACE + "Type"):
        name = element.get("Name")
        if name not in types.classes:
            raise SystemExit("%s: no type %s in the PDBs" % (natvis, name))
        context = ("class", name)

        def read(text, where, within=context):
            nonlocal count
            count += 1
            return Expression(types, within, text, "%s: %s %s" % (natvis, name, where)).parse()

        for node in element.iter():
            tag = node.tag[len(NAMESPACE):]
            if node.get("Condition"):
                read(node.get("Condition"), tag + " condition")
            if tag == "DisplayString":
                for part in re.findall(r"(?<!\{)\{([^{}]+)\}", node.text or ""):
                    read(part, "DisplayString")
            elif tag in ("Item", "ExpandedItem", "Size"):
                read(node.text, tag)
        for kind in ("LinkedListItems", "TreeItems"):
            for items in element.iter(NAMESPACE + kind):
                head = read(items.find(NAMESPACE + "HeadPointer").text, kind + " HeadPointer")
                if head[0] != "pointer" or head[1][0] != "class":
                    raise SystemExit("%s: %s HeadPointer is no pointer to a class" % (natvis, name))
                for child in items:
                    tag = child.tag[len(NAMESPACE):]
                    if tag in ("NextPointer", "LeftPointer", "RightPointer", "ValueNode"):
                        link = read(child.text, kind + " " + tag, head[1])
                        if tag != "ValueNode" and link != head:
                            raise SystemExit("%s: %s %s %s is no %s* like its HeadPointer"
                                             % (natvis, name, kind, tag, head[1][1]))
    return count


def main():
    natvis, pdbutil, pdbs = sys.argv[1], sys.argv[2], sys.argv[3:]
    types = Types()
    for pdb in pdbs:
        dump = subprocess.run([pdbutil, "dump", "-types", pdb], check=True, capture_output=True, text=True)
        types.load(pdb, dump.stdout)
    count = check(types, natvis)
    print("%s: %d expressions resolve against %s" % (natvis, count, " ".join(pdbs)))


if __name__ == "__main__":
    main()
