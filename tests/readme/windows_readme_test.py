#!/usr/bin/env python3
"""README.txt of the Windows zip as Notepad shows it: made by docs/documents.py, it must be UTF-8
with a byte order mark and CR LF line ends, fit an 80-column window, hold no Markdown, and keep
every column of its key tables under its heading when drawn in a monospace font.

    windows_readme_test.py SOURCE_DIR WORK_DIR
"""
import re
import subprocess
import sys
import unicodedata
from pathlib import Path

source, work = Path(sys.argv[1]), Path(sys.argv[2])
work.mkdir(parents=True, exist_ok=True)
readme = work / "README.txt"
subprocess.run([sys.executable, source / "docs" / "documents.py", "windows", readme], check=True)
data = readme.read_bytes()
failures = []


def fail(message):
    failures.append(message)


def width(text):
    return sum(0 if unicodedata.combining(c) else 2 if unicodedata.east_asian_width(c) in "WF"
               else 1 for c in text)


if not data.startswith(b"\xef\xbb\xbf"):
    fail("no UTF-8 byte order mark")
if re.search(rb"(?<!\r)\n|\r(?!\n)", data):
    fail("a line end other than CR LF")
lines = data[3:].decode("utf-8").split("\r\n")
for number, line in enumerate(lines, 1):
    if width(line) > 78:
        fail(f"line {number} is {width(line)} columns wide")
    if re.search(r"\*\*|\]\(|<!--|^@\w+@$", line):
        fail(f"line {number} holds Markdown or a placeholder: {line}")
text = "\n".join(lines)
for needed in ["polyref.exe", "< NUL", "shell:sendto", "Press <ENTER> to terminate...", "UTF-16",
               "Invalid diacritic combination: D", "A diphthong's marks go before its second vowel"]:
    if needed not in text:
        fail(f"README.txt does not say '{needed}'")
for developer in ["cmake", "apt-get", "/dev/null", "man -l", "docs/"]:
    if developer in text:
        fail(f"README.txt speaks of '{developer}', which a Windows user does not have")


# In every table (a heading row of words over a row of dashes), each row's cells start at the
# display columns where the headings start.
def starts(row):
    return [width(row[:m.start()]) for m in re.finditer(r"(?:(?<=  )|^)\S", row)]


for at, line in enumerate(lines):
    if at + 1 < len(lines) and re.fullmatch(r"-+(  +-+)+", lines[at + 1]):
        columns = starts(line)
        for row in lines[at + 2:]:
            if not row:
                break
            cells = starts(row)
            if cells != columns[:len(cells)]:
                fail(f"table row '{row}' is not under its headings '{line}'")

if failures:
    sys.exit("\n".join(failures))
print(f"README.txt: {len(lines)} lines, as Notepad shows them")
