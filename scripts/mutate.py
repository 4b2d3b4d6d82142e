#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Single-change mutation testing of src/ and hostlibs/ against the native test suite.

  /usr/bin/python3 scripts/mutate.py run            # every candidate not yet in the results; resumes
  /usr/bin/python3 scripts/mutate.py list           # the candidates, one id a line
  /usr/bin/python3 scripts/mutate.py run --only 'NumberText.cpp:1[0-9][0-9]:' --workers 2
  /usr/bin/python3 scripts/mutate.py report         # survivors with their source lines, and the totals
  /usr/bin/python3 scripts/mutate.py check          # the accepted survivors against the tree (and a run)
  /usr/bin/python3 scripts/mutate.py record         # writes the run's new survivors into the list

A mutant id is file:line:column:operator, the column counting from 1 at the changed token.
Operators: relational and equality swaps (<>=<= ...), &&>||, ||>&&, !> (a `!` dropped), +>-, ->+,
++>--, -->++, int+1 and int-1 (an integer constant), true>false and false>true after return,
ret-nullptr (a pointer function's returned value), del (a one-line statement deleted).

Each worker keeps a copy of the tree (without build/ and .git) in build/mutants/wN, synced with it
at start (only changed files rewritten, so a second run builds incrementally), with its own native
build. It applies one mutant at a time, rebuilds, and runs the test programs whole, the ones that
have killed most mutants first, each stopping at its first failure; when all pass, the CTest tests
that are no test program's (debugger printers, examples, export table; for a public header also
the compile-only checks of tests/traps). With --full the whole CTest suite runs instead (all the
header checks and the embedded builds too), and a survivor that met it is not run again.
Outcomes, appended to build/mutants/results.jsonl (the last line of an id counts): killed,
timeout (counted as killed), survived, no-build (does not compile), same-code (every rebuilt
object equal to the original's, debug information aside; not said of public headers), not-built
(no object of the native build uses the file).

The survivors no caller can observe are accepted in tests/mutants-accepted.txt, each by what does
not move with lines: its file, the function (or class) around it and the changed line's text before
and after (whitespace collapsed), with one reason. `check` fails when an entry matches no mutant of
the tree, has no reason, or, given a run's results, when a survivor has no entry or an entry's
mutants were all killed; an entry of a file that moved follows it to the one file of its name.
`record` adds the run's unlisted survivors with the reason TODO (which `check` refuses) and drops
entries that match no mutant. tests/MUTANTS.md describes the list.
Only the Python standard library; run with /usr/bin/python3.
"""

import argparse
import concurrent.futures
import fnmatch
import hashlib
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SOURCES = ("src", "hostlibs")
EXTENSIONS = (".h", ".cpp")

# --- tokens ---------------------------------------------------------------------------------------

_PUNCT = sorted(
    "<<= >>= <=> ... ->* :: -> ++ -- << >> <= >= == != && || += -= *= /= %= &= |= ^= ## .*".split(),
    key=len,
    reverse=True,
)
_TOKEN = re.compile(
    r"""
    (?P<ws>[ \t\r\n]+)
  | (?P<comment>//[^\n]*|/\*.*?\*/)
  | (?P<pp>(?<![^\n])[ \t]*\#(?:[^\n\\]|\\.)*)
  | (?P<raw>(?:u8|u|U|L)?R"(?P<delim>[^(\s]*)\(.*?\)(?P=delim)")
  | (?P<string>(?:u8|u|U|L)?"(?:\\.|[^"\\\n])*")
  | (?P<number>\.?[0-9](?:[eEpP][+-]|[0-9A-Za-z_.']|(?<=[0-9A-Fa-f])'(?=[0-9A-Fa-f]))*)
  | (?P<char>(?:u8|u|U|L)?'(?:\\.|[^'\\\n])*')
  | (?P<ident>[A-Za-z_][A-Za-z_0-9]*)
  | (?P<punct>"""
    + "|".join(re.escape(p) for p in _PUNCT)
    + r"""|[^\sA-Za-z_0-9])
    """,
    re.X | re.S,
)


class Token:
    __slots__ = ("kind", "text", "start", "end", "line", "col")

    def __init__(self, kind, text, start, end, line, col):
        self.kind, self.text, self.start, self.end, self.line, self.col = kind, text, start, end, line, col


def tokenize(text):
    """The code tokens of `text` (no whitespace, comments or preprocessor lines)."""
    tokens, pos, line, line_start = [], 0, 1, 0
    while pos < len(text):
        m = _TOKEN.match(text, pos)
        if not m:
            raise ValueError("cannot read the text at line %d" % line)
        kind = m.lastgroup if m.lastgroup != "delim" else "raw"
        for name in ("ws", "comment", "pp", "raw", "string", "number", "char", "ident", "punct"):
            if m.group(name) is not None:
                kind = name
                break
        if kind not in ("ws", "comment", "pp"):
            tokens.append(Token(kind, m.group(0), m.start(), m.end(), line, m.start() - line_start + 1))
        newlines = m.group(0).count("\n")
        if newlines:
            line += newlines
            line_start = m.start() + m.group(0).rindex("\n") + 1
        pos = m.end()
    return tokens


# --- candidates -----------------------------------------------------------------------------------

_SWAPS = {
    "<": "<=", "<=": "<", ">": ">=", ">=": ">", "==": "!=", "!=": "==",
    "&&": "||", "||": "&&", "+": "-", "-": "+", "+=": "-=", "-=": "+=", "++": "--", "--": "++",
}
_TYPE_WORDS = set(
    "auto bool char const constexpr double float int long short signed static unsigned void "
    "volatile thread_local extern inline using typedef struct class enum union namespace template "
    "friend static_assert case default public private protected".split()
)
_INT = re.compile(r"^(0[xX][0-9A-Fa-f']+|0[bB][01']+|0[0-7']*|[1-9][0-9']*)([uUlLzZ]*)$")


def _template_close(tokens, i):
    """Index of the `>` closing a template argument list opened at tokens[i], or None."""
    if i == 0 or tokens[i - 1].kind != "ident" and tokens[i - 1].text != "template":
        return None
    depth, j = 0, i
    line = tokens[i].line
    while j < len(tokens):
        t = tokens[j].text
        if t == "<":
            depth += 1
        elif t in (">", ">>"):
            depth -= len(t)
            if depth <= 0:
                return j
        elif t in (";", "{", "}", "&&", "||", "==", "!=", "<=", ">=", "?", "=") or tokens[j].line > line + 1:
            return None
        j += 1
    return None


def _int_text(text, delta):
    m = _INT.match(text)
    if not m:
        return None
    digits, suffix = m.group(1).replace("'", ""), m.group(2)
    if digits[:2] in ("0x", "0X"):
        value = int(digits, 16) + delta
        body = ("%x" if digits == digits.lower() else "%X") % abs(value)
        body = digits[:2] + body
    elif digits[:2] in ("0b", "0B"):
        value = int(digits[2:], 2) + delta
        body = digits[:2] + bin(abs(value))[2:]
    elif len(digits) > 1 and digits[0] == "0":
        value = int(digits, 8) + delta
        body = "0" + oct(abs(value))[2:]
    else:
        value = int(digits) + delta
        body = str(abs(value))
    return "(-%s%s)" % (body, suffix) if value < 0 else body + suffix


def _blocks(tokens):
    """For each `{`, whether it opens code (a function body or a block in one), and each body's header."""
    code, header, stack = {}, {}, []
    last_boundary = -1
    for i, t in enumerate(tokens):
        if t.text == "{":
            prev = tokens[i - 1].text if i else ""
            if stack and code[stack[-1]]:
                opens = prev in (")", "else", "do", "try", "]", "mutable", "noexcept", ";", "{", "}", ":")
            else:
                opens = prev in (")", "const", "noexcept", "override", "final", "&", "&&")
                if opens:
                    header[i] = tokens[last_boundary + 1:i]
            code[i] = opens
            stack.append(i)
            last_boundary = i
        elif t.text == "}":
            if stack:
                stack.pop()
            last_boundary = i
        elif t.text == ";":
            last_boundary = i
    return code, header


def _returns_pointer(header):
    texts = [t.text for t in header]
    if "->" in texts:
        return "*" in texts[texts.index("->"):]
    if "(" in texts:
        return "*" in texts[:texts.index("(")]
    return False


def _is_declaration(stmt):
    texts = [t.text for t in stmt]
    if texts[0] in _TYPE_WORDS:
        return True
    # A type name (qualified, templated, pointer or reference) followed by a name.
    j, depth = 0, 0
    while j < len(stmt):
        t = stmt[j]
        if t.text == "<":
            depth += 1
        elif t.text in (">", ">>") and depth:
            depth -= len(t.text)
        elif depth or t.kind == "ident" and j == 0 or t.text in ("::", "*", "&", "&&") or (
                t.kind == "ident" and j and stmt[j - 1].text == "::"):
            pass
        else:
            break
        j += 1
    return 0 < j < len(stmt) and stmt[j].kind == "ident" and stmt[j - 1].text != "." and (
        j + 1 < len(stmt) and stmt[j + 1].text in ("=", ";", "(", "{", "[") or j + 1 == len(stmt))


def candidates(path, text):
    """(id, start, end, replacement, operator) for every mutant of one file's text."""
    tokens = tokenize(text)
    code, header = _blocks(tokens)
    out = []

    def add(tok, op, replacement, end=None):
        out.append(("%s:%d:%d:%s" % (path, tok.line, tok.col, op), tok.start,
                    tok.end if end is None else end, replacement))

    templates = set()
    for i, t in enumerate(tokens):
        if t.text == "<":
            close = _template_close(tokens, i)
            if close is not None:
                templates.update((i, close))
    stack, paren = [], 0
    body_header = None
    for i, t in enumerate(tokens):
        if t.text == "{":
            stack.append(i)
            if i in header:
                body_header = header[i]
        elif t.text == "}":
            if stack:
                stack.pop()
        in_code = bool(stack) and code.get(stack[-1], False)
        if in_code and t.text in ("(", "["):
            paren += 1
        elif in_code and t.text in (")", "]"):
            paren -= 1
        prev = tokens[i - 1]
        nxt = tokens[i + 1] if i + 1 < len(tokens) else None
        if prev.text == "operator" or t.text in ("{", "}"):
            continue
        if t.text in _SWAPS and i not in templates:
            if t.text == "&&" and (not in_code or prev.text in (">", "const", "auto")):
                pass  # an rvalue or forwarding reference
            else:
                add(t, "%s>%s" % (t.text, _SWAPS[t.text]), _SWAPS[t.text])
        elif t.text == "!":
            add(t, "!>", "")
        elif t.kind == "number" and not (prev.text == "=" and nxt and nxt.text == ";" and
                                         tokens[i - 2].text in (")", "const", "override")):
            for delta, op in ((1, "int+1"), (-1, "int-1")):
                replacement = _int_text(t.text, delta)
                if replacement is not None:
                    add(t, op, replacement)
        if not in_code:
            continue
        if t.text == "return" and nxt:
            if nxt.text in ("true", "false") and tokens[i + 2].text == ";":
                flip = "false" if nxt.text == "true" else "true"
                add(nxt, "%s>%s" % (nxt.text, flip), flip)
            elif nxt.text not in (";", "nullptr") and body_header and _returns_pointer(body_header):
                end = i + 1
                depth = 0
                while end < len(tokens) and not (tokens[end].text == ";" and depth == 0):
                    depth += tokens[end].text in "([{" and 1 or tokens[end].text in ")]}" and -1 or 0
                    end += 1
                add(nxt, "ret-nullptr", "nullptr", tokens[end - 1].end)
        # A whole one-line statement, deleted.
        starts = prev.text in (";", "{", "}", ")", "else", ":") and t.text not in ("{", "}", ";", "else")
        if paren == 0 and starts and not (prev.text == ")" and t.text in ("const", "noexcept", "override")):
            if prev.text == ")":
                # only after the header of an if, for or while
                depth, j = 0, i - 1
                while j >= 0:
                    depth += {")": 1, "(": -1}.get(tokens[j].text, 0)
                    if depth == 0:
                        break
                    j -= 1
                if j < 1 or tokens[j - 1].text not in ("if", "for", "while"):
                    continue
            if prev.text == ":" and not (i >= 2 and tokens[i - 2].kind == "ident" and
                                         tokens[i - 3].text in (";", "{", "}")):
                if not (i >= 3 and tokens[i - 3].text == "case" or tokens[i - 2].text == "default"):
                    continue
            end, depth = i, 0
            while end < len(tokens) and not (tokens[end].text == ";" and depth == 0):
                depth += {"(": 1, "[": 1, "{": 1, ")": -1, "]": -1, "}": -1}.get(tokens[end].text, 0)
                if depth < 0:
                    break
                end += 1
            if end >= len(tokens) or tokens[end].text != ";" or tokens[end].line != t.line:
                continue
            stmt = tokens[i:end]
            if t.text in ("if", "for", "while", "switch", "do", "try", "case", "default"):
                continue
            if _is_declaration(stmt):
                continue
            add(t, "del", ";", tokens[end].end)
    return out


_SKIP_NAMES = {"__attribute__", "__declspec", "alignas", "decltype", "noexcept", "sizeof", "alignof"}


def _function_name(header):
    """The name a function body's header declares: `Class::Name`, `operator==`, `~Name`."""
    texts = [t.text for t in header]
    if "operator" in texts:
        i = texts.index("operator")
        name = "operator"
        j = i + 1
        if j + 1 < len(texts) and texts[j] == "(" and texts[j + 1] == ")":
            name += "()"
        else:
            while j < len(texts) and texts[j] != "(":
                name += texts[j] if name == "operator" or not texts[j].isidentifier() else " " + texts[j]
                j += 1
        start = i
    else:
        depth, start = 0, None
        for j, t in enumerate(texts):
            if t == "<":
                depth += 1
            elif t in (">", ">>") and depth:
                depth -= len(t)
            elif t == "(" and depth == 0 and j and header[j - 1].kind == "ident" and texts[j - 1] not in _SKIP_NAMES:
                start = j - 1
                break
        if start is None:
            return "?"
        name = texts[start]
        if start and texts[start - 1] == "~":
            name, start = "~" + name, start - 1
    while start >= 2 and texts[start - 1] == "::" and header[start - 2].kind == "ident":
        name, start = texts[start - 2] + "::" + name, start - 2
    return name


def _scopes(tokens):
    """(start, end, label) of every brace pair that names a scope: a function body (its name) or a
    class, struct, union or enum (its name). Namespaces and blocks inside functions name none."""
    code, header = _blocks(tokens)
    out, stack, boundary = [], [], -1
    for i, t in enumerate(tokens):
        if t.text == "{":
            label = None
            if i in header:
                label = _function_name(header[i])
            elif not (stack and stack[-1][2] == "code"):
                before = [x.text for x in tokens[boundary + 1:i]]
                for k, word in enumerate(before):
                    if word in ("class", "struct", "union", "enum") and k + 1 < len(before):
                        rest = [w for w in before[k + 1:] if w not in ("class", "struct")]
                        if rest and rest[0].isidentifier() and rest[0] not in ("final", "alignas"):
                            label = rest[0]
                        break
            kind = "code" if code.get(i) or (stack and stack[-1][2] == "code") else "decl"
            stack.append((i, label, kind))
            boundary = i
        elif t.text == "}":
            if stack:
                j, label, _ = stack.pop()
                if label:
                    out.append((tokens[j].start, t.end, label))
            boundary = i
        elif t.text == ";":
            boundary = i
    return out


def _collapse(text):
    return " ".join(text.split())


def describe(text, tokens, scopes, start, end, replacement):
    """What keeps a mutant apart from its line number: (scope, line before, line after), the
    lines' code without their comments."""
    labels = [(s, label) for s, e, label in scopes if s <= start < e]
    names = []
    for _, label in sorted(labels):
        if names and label.startswith(names[-1] + "::"):
            names[-1] = label
        else:
            names.append(label)
    scope = "::".join(names) if names else "(file scope)"
    first = text.rfind("\n", 0, start) + 1
    last = text.find("\n", end)
    last = len(text) if last < 0 else last
    on_lines = [t for t in tokens if first <= t.start < last]
    first, last = min(first + len(text), *(t.start for t in on_lines)), max(end, *(t.end for t in on_lines))
    return scope, _collapse(text[first:last]), _collapse(text[first:start] + replacement + text[end:last])


def keyed_candidates(root):
    """{id: (file, scope, before, after)} of every candidate of the tree at `root`."""
    out = {}
    for top in SOURCES:
        for folder, dirs, files in os.walk(os.path.join(root, top)):
            dirs.sort()
            for name in sorted(files):
                if name.endswith(EXTENSIONS):
                    rel = os.path.relpath(os.path.join(folder, name), root)
                    with open(os.path.join(root, rel), encoding="utf-8") as f:
                        text = f.read()
                    tokens = tokenize(text)
                    scopes = _scopes(tokens)
                    for mid, start, end, replacement in candidates(rel, text):
                        out[mid] = (rel,) + describe(text, tokens, scopes, start, end, replacement)
    return out


def all_candidates(root):
    out = []
    for top in SOURCES:
        for folder, dirs, files in os.walk(os.path.join(root, top)):
            dirs.sort()
            for name in sorted(files):
                if name.endswith(EXTENSIONS):
                    full = os.path.join(folder, name)
                    rel = os.path.relpath(full, root)
                    with open(full, encoding="utf-8") as f:
                        text = f.read()
                    out.extend((rel,) + c for c in candidates(rel, text))
    return out


# --- workers --------------------------------------------------------------------------------------


def _run(cmd, cwd, timeout, env=None):
    """(returncode or 'timeout', output) of cmd in its own process group."""
    p = subprocess.Popen(cmd, cwd=cwd, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                         start_new_session=True, preexec_fn=lambda: os.nice(10))
    try:
        out, _ = p.communicate(timeout=timeout)
        return p.returncode, out.decode("utf-8", "replace")
    except subprocess.TimeoutExpired:
        os.killpg(p.pid, signal.SIGKILL)
        p.communicate()
        return "timeout", ""


def _sync(root, copy):
    """Makes `copy` hold the tree at `root` (without build/ and .git), rewriting only files that
    differ, so that a copy left by an earlier run builds incrementally."""
    wanted = set()
    for folder, dirs, files in os.walk(root):
        if folder == root:
            dirs[:] = [d for d in dirs if d not in (".git", "build")]
        rel_folder = os.path.relpath(folder, root)
        os.makedirs(os.path.join(copy, rel_folder), exist_ok=True)
        for name in files:
            rel = os.path.normpath(os.path.join(rel_folder, name))
            wanted.add(rel)
            src, dst = os.path.join(root, rel), os.path.join(copy, rel)
            if os.path.islink(src):
                if not os.path.islink(dst) or os.readlink(dst) != os.readlink(src):
                    if os.path.lexists(dst):
                        os.unlink(dst)
                    os.symlink(os.readlink(src), dst)
                continue
            with open(src, "rb") as f:
                data = f.read()
            if os.path.isfile(dst) and not os.path.islink(dst):
                with open(dst, "rb") as f:
                    if f.read() == data:
                        continue
            with open(dst, "wb") as f:
                f.write(data)
            shutil.copymode(src, dst)
    for folder, dirs, files in os.walk(copy):
        if folder == copy:
            dirs[:] = [d for d in dirs if d != "build"]
        for name in files:
            rel = os.path.normpath(os.path.relpath(os.path.join(folder, name), copy))
            if rel not in wanted:
                os.unlink(os.path.join(copy, rel))


def _stripped_hash(path):
    tmp = path + ".mut-strip"
    subprocess.run(["objcopy", "--strip-debug", path, tmp], check=True)
    with open(tmp, "rb") as f:
        digest = hashlib.sha1(f.read()).hexdigest()
    os.unlink(tmp)
    return digest


class Worker:
    def __init__(self, root, work, index, jobs, full):
        self.src = os.path.join(work, "w%d" % index)
        self.build = os.path.join(self.src, "build", "native")
        self.jobs = jobs
        self.full = full
        self.current = None  # (relative path, original text) of the file now changed
        _sync(root, self.src)
        code, out = _run(["cmake", "--preset", "native"], self.src, 600)
        if code != 0:
            raise RuntimeError("configure failed in %s:\n%s" % (self.src, out))
        code, out = _run(["cmake", "--build", self.build, "-j%d" % jobs], self.src, 1800)
        if code != 0:
            raise RuntimeError("build failed in %s:\n%s" % (self.src, out))
        self.objects = {}
        for folder, _, files in os.walk(self.build):
            for name in files:
                if name.endswith(".o"):
                    full = os.path.join(folder, name)
                    self.objects[full] = _stripped_hash(full)
        self.programs = self._programs()

    def _programs(self):
        code, out = _run(["ctest", "--test-dir", self.build, "--show-only=json-v1"], self.src, 120)
        programs, self.others, self.traps = {}, [], []
        for number, test in enumerate(json.loads(out)["tests"], 1):
            cmd = test.get("command") or []
            if not any(a.startswith("--gtest_filter=") for a in cmd):
                if test["name"].startswith("trap_"):
                    self.traps.append(str(number))
                elif not test["name"].startswith("embed_"):
                    self.others.append(str(number))
            else:
                props = {p["name"]: p["value"] for p in test.get("properties", [])}
                programs[os.path.basename(cmd[0])] = (cmd[0], props.get("WORKING_DIRECTORY", self.build))
        return programs

    def _write(self, rel, text):
        with open(os.path.join(self.src, rel), "w", encoding="utf-8") as f:
            f.write(text)

    def restore(self):
        if self.current:
            self._write(*self.current)
            self.current = None

    def try_mutant(self, mutant, order, timeout):
        rel, mid, start, end, replacement = mutant
        if self.current and self.current[0] != rel:
            self.restore()
        if not self.current:
            with open(os.path.join(self.src, rel), encoding="utf-8") as f:
                self.current = (rel, f.read())
        original = self.current[1]
        began = time.time()
        self._write(rel, original[:start] + replacement + original[end:])
        mark = time.time() - 1
        code, out = _run(["ninja", "-C", self.build, "-j%d" % self.jobs], self.src, 900)
        if code != 0:
            return {"status": "no-build", "secs": round(time.time() - began, 1)}
        rebuilt = [o for o in self.objects if os.path.getmtime(o) >= mark]
        if not rebuilt:
            return {"status": "not-built", "secs": round(time.time() - began, 1)}
        # A public header's compile-time checks change no object: the traps judge those.
        if "/include/" not in rel and all(_stripped_hash(o) == self.objects[o] for o in rebuilt):
            return {"status": "same-code", "secs": round(time.time() - began, 1)}
        for name in order(self.programs):
            path, cwd = self.programs[name]
            code, out = _run([path, "--gtest_fail_fast", "--gtest_brief=1"], cwd, timeout)
            if code != 0:
                failed = re.findall(r"\[  FAILED  \] (\S+)", out)
                return {"status": "timeout" if code == "timeout" else "killed", "by": name, "rc": code,
                        "test": failed[0] if failed else None, "secs": round(time.time() - began, 1)}
        # The whole CTest suite with --full; otherwise the tests that are no test program's
        # (the debuggers' printers, the examples, the export table), without the compile-only
        # checks of the public headers and the builds of the library inside a host's build.
        # A public header's mutant also meets the compile-only checks.
        numbers = self.others + (self.traps if "/include/" in rel else [])
        subset = [] if self.full else ["-I", "0,0,0," + ",".join(numbers)]
        code, out = _run(["ctest", "--test-dir", self.build, "-j%d" % self.jobs, "--stop-on-failure",
                          "--timeout", str(timeout), "--output-on-failure"] + subset, self.src, 1800)
        if code != 0:
            failed = re.findall(r"\d+ - (\S+) \(", out)
            return {"status": "timeout" if code == "timeout" else "killed", "by": "ctest",
                    "test": failed[0] if failed else None, "secs": round(time.time() - began, 1)}
        return {"status": "survived", "full": self.full, "secs": round(time.time() - began, 1)}


# --- commands -------------------------------------------------------------------------------------


def _load(results):
    done = {}
    if os.path.exists(results):
        with open(results, encoding="utf-8") as f:
            for line in f:
                if line.strip():
                    r = json.loads(line)
                    done[r["id"]] = r
    return done


def _select(args, cands):
    if args.only:
        pattern = re.compile(args.only)
        cands = [c for c in cands if pattern.search(c[1])]
    if args.files:
        cands = [c for c in cands if any(fnmatch.fnmatch(c[0], g) for g in args.files.split(","))]
    return cands


def cmd_list(args):
    for c in _select(args, all_candidates(args.root)):
        print(c[1])


def cmd_run(args):
    cands = _select(args, all_candidates(args.root))
    keys = keyed_candidates(args.root)
    done = _load(args.results)
    retry = set(args.retry.split(",")) if args.retry else set()
    # --full does not redo a survivor that the whole suite has already met.
    todo = [c for c in cands if c[1] not in done or done[c[1]]["status"] in retry and
            not (args.full and done[c[1]].get("full"))]
    print("%d candidates, %d to run" % (len(cands), len(todo)), flush=True)
    if not todo:
        return
    commit = subprocess.run(["git", "-C", args.root, "describe", "--always", "--dirty"],
                            capture_output=True, text=True).stdout.strip()
    kills = {}
    for r in done.values():
        if r.get("by") and r["by"] != "ctest":
            kills[r["by"]] = kills.get(r["by"], 0) + 1
    lock = threading.Lock()

    def order(programs):
        with lock:
            return sorted(programs, key=lambda n: (-kills.get(n, 0), n))

    os.makedirs(args.work, exist_ok=True)
    queue = list(todo)
    started = time.time()
    count = [0]

    def work(index):
        worker = Worker(args.root, args.work, index, args.jobs, args.full)
        while True:
            with lock:
                if not queue:
                    break
                # Prefer the file this worker already has changed: one rebuild less.
                same = worker.current[0] if worker.current else None
                pick = next((k for k, c in enumerate(queue) if c[0] == same), 0)
                mutant = queue.pop(pick)
            result = worker.try_mutant(mutant, order, args.timeout)
            result.update(id=mutant[1], commit=commit)
            result.update(zip(("file", "scope", "before", "after"), keys[mutant[1]]))
            with lock:
                if result.get("by") and result["by"] != "ctest":
                    kills[result["by"]] = kills.get(result["by"], 0) + 1
                with open(args.results, "a", encoding="utf-8") as f:
                    f.write(json.dumps(result) + "\n")
                count[0] += 1
                print("[%d/%d %.0fs] %s %s %s" % (count[0], len(todo), time.time() - started, mutant[1],
                                                  result["status"], result.get("test") or ""), flush=True)
        worker.restore()

    with concurrent.futures.ThreadPoolExecutor(args.workers) as pool:
        for f in [pool.submit(work, i) for i in range(args.workers)]:
            f.result()
    print("done in %.0f s" % (time.time() - started))
    cmd_report(args)


def cmd_report(args):
    cands = {c[1]: c for c in _select(args, all_candidates(args.root))}
    done = _load(args.results)
    totals = {}
    for mid in cands:
        status = done[mid]["status"] if mid in done else "not run"
        totals[status] = totals.get(status, 0) + 1
    print("candidates %d: %s" % (len(cands), ", ".join("%s %d" % kv for kv in sorted(totals.items()))))
    keys = keyed_candidates(args.root)
    path = os.path.join(args.root, ACCEPTED)
    accepted = {k for e in read_accepted(path) for k in e.keys()} if os.path.exists(path) else set()
    for mid in cands:
        if mid in done and done[mid]["status"] == "survived":
            key = keys[mid]
            print("%s in %s%s\n    %s\n -> %s" % (mid, key[1], " (accepted)" if key in accepted else "",
                                                key[2], key[3]))


# --- the accepted survivors ---------------------------------------------------------------------

ACCEPTED = os.path.join("tests", "mutants-accepted.txt")
_ACCEPTED_HEAD = """\
# Surviving mutants that no caller can observe, each with its reason; written and checked by
# scripts/mutate.py (record, check), described in tests/MUTANTS.md. A "file" line names a source
# file; under it each entry is the function (or class) around the change, one or more pairs of
# the changed line's code before ("-") and after ("+"), and the reason ("why:").
"""


class Entry:
    def __init__(self, file, scope, line):
        self.file, self.scope, self.line = file, scope, line
        self.pairs, self.why = [], ""

    def keys(self):
        return [(self.file, self.scope, before, after) for before, after in self.pairs]


def read_accepted(path):
    """The entries of the list at `path`; raises ValueError with the line of a malformed one."""
    entries, file, entry, before = [], None, None, None
    with open(path, encoding="utf-8") as f:
        for number, raw in enumerate(f, 1):
            line = raw.rstrip("\n")
            where = "%s:%d" % (path, number)
            if not line.strip() or line.startswith("#"):
                continue
            if line.startswith("file "):
                file, entry = line[5:].strip(), None
            elif not line.startswith(" "):
                if file is None:
                    raise ValueError("%s: an entry before any file line" % where)
                entry = Entry(file, line.strip(), number)
                entries.append(entry)
            elif entry is None:
                raise ValueError("%s: indented line outside an entry" % where)
            elif entry.why and line.startswith("       "):
                entry.why += " " + line.strip()
            elif line.lstrip().startswith("- "):
                before = line.lstrip()[2:]
            elif line.lstrip().startswith("+ ") and before is not None:
                entry.pairs.append((_collapse(before), _collapse(line.lstrip()[2:])))
                before = None
            elif line.lstrip().startswith("why:"):
                entry.why = (entry.why + " " + line.lstrip()[4:]).strip()
            elif entry.why:
                entry.why += " " + line.strip()
            else:
                raise ValueError("%s: expected '- before', '+ after' or 'why:'" % where)
    for e in entries:
        if not e.pairs:
            raise ValueError("%s:%d: an entry with no change" % (path, e.line))
    return entries


def _wrap(text, indent, width=100):
    lines, line = [], indent + "why:"
    for word in text.split():
        if len(line) + 1 + len(word) > width and line.strip() != "why:":
            lines.append(line)
            line = indent + "     " + word
        else:
            line += " " + word
    return lines + [line]


def write_accepted(path, entries):
    out = [_ACCEPTED_HEAD]
    last_file = None
    for e in entries:
        if e.file != last_file:
            out.append("\nfile %s\n" % e.file)
            last_file = e.file
        out.append("\n%s\n" % e.scope)
        for before, after in e.pairs:
            out.append("  - %s\n  + %s\n" % (before, after))
        out.append("\n".join(_wrap(e.why, "  ")) + "\n")
    with open(path, "w", encoding="utf-8") as f:
        f.write("".join(out))


def _survivors(results, keys):
    """{key: [ids]} of the run's survivors and the set of keys that were killed, by the key each
    result recorded (results of older runs, which record none, are left out and counted)."""
    survived, killed, unkeyed = {}, set(), 0
    for r in _load(results).values():
        if "scope" not in r:
            unkeyed += 1
            continue
        key = (r["file"], r["scope"], r["before"], r["after"])
        if r["status"] == "survived":
            survived.setdefault(key, []).append(r["id"])
        elif r["status"] == "killed":  # a timeout may be a loaded machine's: not proof enough
            killed.add(key)
    return survived, killed, unkeyed


def _follow_moves(entries, keys):
    """Points the entries of a file that moved (no longer in the tree, one file of the same name
    in it) at its new path; returns what moved, for a note."""
    files = {k[0] for k in keys}
    moved = {}
    for e in entries:
        if e.file not in files:
            same = [f for f in files if os.path.basename(f) == os.path.basename(e.file)]
            if len(same) == 1:
                moved[e.file] = same[0]
                e.file = same[0]
    return moved


def cmd_check(args):
    path = os.path.join(args.root, ACCEPTED)
    try:
        entries = read_accepted(path)
    except ValueError as e:
        print("mutate check: %s" % e)
        return 1
    keys = set(keyed_candidates(args.root).values())
    for old, new in sorted(_follow_moves(entries, keys).items()):
        print("mutate check: %s has moved to %s (record rewrites the list)" % (old, new))
    problems = []
    seen = set()
    for e in entries:
        where = "%s:%d (%s, %s)" % (ACCEPTED, e.line, e.file, e.scope)
        if not e.why or e.why.upper().startswith("TODO"):
            problems.append("%s: no reason given" % where)
        for key in e.keys():
            if key in seen:
                problems.append("%s: listed twice: %s -> %s" % (where, key[2], key[3]))
            seen.add(key)
            if key not in keys:
                problems.append("%s: matches no mutant of the tree: %s -> %s" % (where, key[2], key[3]))
    print("mutate check: %d entries, %d changes, each matched against %d mutants of the tree" %
          (len(entries), len(seen), len(keys)))
    if os.path.exists(args.results) and not args.no_results:
        survived, killed, unkeyed = _survivors(args.results, keys)
        for key, ids in sorted(survived.items()):
            if key in keys and key not in seen:
                problems.append("a survivor has no entry (%s): %s in %s: %s -> %s" %
                                (", ".join(ids), key[0], key[1], key[2], key[3]))
        timed_out = {(r["file"], r["scope"], r["before"], r["after"]) for r in _load(args.results).values()
                     if r["status"] == "timeout" and "scope" in r}
        for key in sorted(seen & timed_out - killed - set(survived)):
            print("mutate check: an accepted mutant ran past its time (rerun with --retry timeout and a longer"
                  " --timeout): %s in %s: %s -> %s" % key)
        for key in sorted(seen & killed - set(survived)):
            problems.append("an accepted mutant is killed now, drop its entry: %s in %s: %s -> %s" % key[:4])
        print("mutate check: against %s (%d survivors%s)" % (
            args.results, sum(map(len, survived.values())),
            ", %d results of an older run without their text left out" % unkeyed if unkeyed else ""))
    for p in problems:
        print("mutate check: " + p)
    return 1 if problems else 0


def cmd_record(args):
    """Adds the run's survivors that no entry lists (reason TODO) and drops the entries of the
    list that match no mutant of the tree."""
    path = os.path.join(args.root, ACCEPTED)
    entries = read_accepted(path) if os.path.exists(path) else []
    keys = keyed_candidates(args.root)
    present = set(keys.values())
    for old, new in sorted(_follow_moves(entries, present).items()):
        print("moved: %s to %s" % (old, new))
    kept = []
    for e in entries:
        gone = [k for k in e.keys() if k not in present]
        for k in gone:
            print("dropped (matches no mutant): %s in %s: %s -> %s" % k)
        e.pairs = [p for p, k in zip(e.pairs, e.keys()) if k in present]
        if e.pairs:
            kept.append(e)
    listed = {k for e in kept for k in e.keys()}
    survived, _, _ = _survivors(args.results, present) if os.path.exists(args.results) else ({}, 0, 0)
    order = {v: n for n, v in enumerate(keys.values())}
    for key in sorted((k for k in survived if k in present and k not in listed), key=order.get):
        e = Entry(key[0], key[1], 0)
        e.pairs, e.why = [key[2:]], "TODO: why no caller can observe it"
        kept.append(e)
        print("added: %s in %s: %s -> %s" % key)
    files = {}
    for key in keys.values():
        files.setdefault(key[0], len(files))
    kept.sort(key=lambda e: (files.get(e.file, len(files)), min(order.get(k, 0) for k in e.keys())))
    write_accepted(path, kept)
    return 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("command", choices=("run", "list", "report", "check", "record"))
    parser.add_argument("--root", default=ROOT, help="the tree to mutate (default: this checkout)")
    parser.add_argument("--work", help="folder of the workers' copies (default: ROOT/build/mutants)")
    parser.add_argument("--results", help="results file (default: WORK/results.jsonl)")
    parser.add_argument("--only", help="regular expression over mutant ids")
    parser.add_argument("--files", help="comma-separated globs over file paths")
    parser.add_argument("--retry", help="comma-separated outcomes to run again (e.g. survived)")
    parser.add_argument("--full", action="store_true",
                        help="confirm survivors with the whole CTest suite (header compile checks and"
                        " embedded builds too)")
    parser.add_argument("--no-results", action="store_true",
                        help="check: the list against the tree only, not against a run's results")
    parser.add_argument("--workers", type=int, default=4)
    parser.add_argument("--jobs", type=int, default=3, help="build and ctest jobs per worker")
    parser.add_argument("--timeout", type=int, default=10, help="seconds per test program")
    args = parser.parse_args()
    args.root = os.path.abspath(args.root)
    args.work = os.path.abspath(args.work or os.path.join(args.root, "build", "mutants"))
    args.results = args.results or os.path.join(args.work, "results.jsonl")
    return {"run": cmd_run, "list": cmd_list, "report": cmd_report, "check": cmd_check,
            "record": cmd_record}[args.command](args)


if __name__ == "__main__":
    sys.exit(main())
