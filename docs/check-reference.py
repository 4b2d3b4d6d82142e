#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Checks the API reference that Doxygen wrote into <output folder>:

- every public or protected member, function, macro, type and variable of the
  headers has a description (xml/): Doxygen's WARN_IF_UNDOCUMENTED passes over
  some, such as deleted and defaulted members and destructors;
- every link of the HTML pages (html/) leads to a page and an anchor there.

Prints what it finds and exits 1 when it finds anything.
Usage: docs/check-reference.py <output folder>
"""
import html.parser
import os
import re
import sys
import xml.etree.ElementTree as ET


def text_of(element):
    return "".join(element.itertext()).strip() if element is not None else ""


def undocumented(xml_dir):
    found = []
    for name in sorted(os.listdir(xml_dir)):
        if not name.endswith(".xml") or name == "index.xml":
            continue
        for compound in ET.parse(os.path.join(xml_dir, name)).getroot().iter("compounddef"):
            if compound.get("kind") in ("page", "dir"):
                continue
            where = compound.findtext("compoundname")
            # Namespace std: Doxygen makes it for the standard library the headers use.
            if compound.get("kind") in ("class", "struct", "union", "namespace") and where != "std" and not (
                    text_of(compound.find("briefdescription")) or text_of(compound.find("detaileddescription"))):
                found.append(f"{where} ({compound.get('kind')})")
            for section in compound.iter("sectiondef"):
                if section.get("kind", "").startswith("private"):
                    continue
                for member in section.iter("memberdef"):
                    if member.get("prot") == "private":
                        continue
                    if not (text_of(member.find("briefdescription")) or text_of(member.find("detaileddescription"))):
                        location = member.find("location")
                        line = f"{location.get('file')}:{location.get('line')}" if location is not None else where
                        found.append(f"{line}: {where}::{member.findtext('name')}{member.findtext('argsstring') or ''}")
    return found


class Page(html.parser.HTMLParser):
    def __init__(self):
        super().__init__()
        self.anchors = set()
        self.links = []

    def handle_starttag(self, tag, attrs):
        attributes = dict(attrs)
        for key in ("id", "name"):
            if attributes.get(key):
                self.anchors.add(attributes[key])
        if tag == "a" and attributes.get("href"):
            self.links.append(attributes["href"])


def broken_links(html_dir):
    pages = {}
    for name in os.listdir(html_dir):
        if name.endswith(".html"):
            page = Page()
            with open(os.path.join(html_dir, name), encoding="utf-8") as f:
                page.feed(f.read())
            pages[name] = page
    found = set()
    for name, page in pages.items():
        for link in page.links:
            if re.match(r"^[a-z]+:", link):
                continue  # http:, mailto:, javascript:
            target, _, anchor = link.partition("#")
            target = target or name
            if target not in pages:
                if not os.path.exists(os.path.join(html_dir, target)):
                    found.add(f"{name}: {link} (no such page)")
            elif anchor and anchor not in pages[target].anchors:
                found.add(f"{name}: {link} (no such anchor)")
    return sorted(found)


def main(argv):
    if len(argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    failed = False
    for what, found in (("undocumented", undocumented(os.path.join(argv[1], "xml"))),
                        ("broken link", broken_links(os.path.join(argv[1], "html")))):
        for item in found:
            print(f"API reference: {what}: {item}", file=sys.stderr)
            failed = True
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
