#!/usr/bin/python3
"""Checks that docs/troubleshooting.md names every ERROR, WARN and FATAL line of the sources.

Every rosconsole call at those levels in the given source folder (print-style and stream forms,
with their _THROTTLE, _ONCE, _NAMED, _COND, ... variants, and ROS_LOG with a Warn, Error or Fatal
level) is read from the code; its format text is cut at the %-placeholders (and, for the stream
forms, at every operand that is not a literal), and the fixed pieces must appear in the guide in
their order on one line. What stands between them in the guide is free: a placeholder such as
<name> or ..., or an example value. A format without fixed text of its own ("%s") has nothing to
look for and is left out.

    troubleshooting_lines.py SOURCE_DIR GUIDE.md
    troubleshooting_lines.py cases      the check on small fixtures

Prints every line the guide lacks, with the file and line of the call, and exits with 1; 0 when
the guide names them all. A source folder without any such call is an error too (2), so that a
parser that finds nothing cannot pass.
"""
import contextlib
import io
import os
import re
import shutil
import sys
import tempfile

LEVELS = ("WARN", "ERROR", "FATAL")
# ROS_<LEVEL>[_variants][_STREAM]( ... ): how many arguments come before the text.
MACRO = re.compile(r"\bROS_(WARN|ERROR|FATAL)((?:_(?:THROTTLE|DELAYED_THROTTLE|ONCE|NAMED|COND|FILTER))*)(_STREAM)?\s*\(")
LOG_MACRO = re.compile(r"\bROS_LOG((?:_(?:THROTTLE|DELAYED_THROTTLE|ONCE|COND|FILTER))*)(_STREAM)?\s*\(")
SKIPPED_ARGS = {"THROTTLE": 1, "DELAYED_THROTTLE": 1, "ONCE": 0, "NAMED": 1, "COND": 1, "FILTER": 1}
CONVERSION = re.compile(r"%%|%[-+ #0]*(?:\d+|\*)?(?:\.(?:\d+|\*))?(?:hh|h|ll|l|z|j|t|L)?[diouxXeEfFgGcsp]")
ESCAPES = {"n": "\n", "t": "\t", "\\": "\\", '"': '"', "'": "'", "0": "\0", "a": "\a", "r": "\r"}


def literal_end(code, i):
    """The index just past the string or character literal that starts at code[i]."""
    j = i + 1
    while j < len(code) and code[j] != code[i]:
        j += 2 if code[j] == "\\" else 1
    return j + 1


def strip_comments(code):
    """The code with comments blanked out (string and character literals kept, lines kept)."""
    out, i, n = [], 0, len(code)
    while i < n:
        c = code[i]
        if c in "\"'":
            j = literal_end(code, i)
            out.append(code[i:j])
            i = j
        elif code.startswith("//", i):
            j = code.find("\n", i)
            j = n if j < 0 else j
            i = j
        elif code.startswith("/*", i):
            j = code.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append("\n" * code.count("\n", i, j))
            i = j
        else:
            out.append(c)
            i += 1
    return "".join(out)


def split_args(code, start):
    """The top-level arguments of a call whose "(" is just before start, and the end index."""
    args, depth, i, cur = [], 0, start, []
    while i < len(code):
        c = code[i]
        if c in "\"'":
            j = literal_end(code, i)
            cur.append(code[i:j])
            i = j
            continue
        if c in "([{":
            depth += 1
        elif c in ")]}":
            if depth == 0:
                args.append("".join(cur).strip())
                return args, i
            depth -= 1
        elif c == "," and depth == 0:
            args.append("".join(cur).strip())
            cur = []
            i += 1
            continue
        cur.append(c)
        i += 1
    raise ValueError("unterminated call")


def decode_literal(body):
    out, i = [], 0
    while i < len(body):
        if body[i] == "\\" and i + 1 < len(body):
            out.append(ESCAPES.get(body[i + 1], body[i + 1]))
            i += 2
        else:
            out.append(body[i])
            i += 1
    return "".join(out)


LITERAL = re.compile(r'(?:u8|u|U|L)?"((?:[^"\\]|\\.)*)"')


def literal_text(arg):
    """The text of an argument made only of adjacent string literals, else None."""
    pos, parts = 0, []
    for m in LITERAL.finditer(arg):
        if arg[pos:m.start()].strip():
            return None
        parts.append(decode_literal(m.group(1)))
        pos = m.end()
    if not parts or arg[pos:].strip():
        return None
    return "".join(parts)


def printf_pieces(fmt):
    pieces, pos = [], 0
    cur = ""
    for m in CONVERSION.finditer(fmt):
        cur += fmt[pos:m.start()]
        if m.group(0) == "%%":
            cur += "%"
        else:
            pieces.append(cur)
            cur = ""
        pos = m.end()
    pieces.append(cur + fmt[pos:])
    return pieces


def split_shifts(expr):
    """The operands of a top-level << chain."""
    ops, depth, i, start = [], 0, 0, 0
    while i < len(expr):
        c = expr[i]
        if c in "\"'":
            i = literal_end(expr, i)
            continue
        if c in "([{":
            depth += 1
        elif c in ")]}":
            depth -= 1
        elif expr.startswith("<<", i) and depth == 0:
            ops.append(expr[start:i].strip())
            i += 2
            start = i
            continue
        i += 1
    ops.append(expr[start:].strip())
    return ops


def stream_pieces(expr):
    pieces, cur = [], ""
    for op in split_shifts(expr):
        text = literal_text(op)
        if text is None:
            pieces.append(cur)
            cur = ""
        else:
            cur += text
    pieces.append(cur)
    return pieces


def log_calls(path):
    """(line number, level, fixed pieces) of every WARN/ERROR/FATAL call in one source file."""
    with open(path, encoding="utf-8") as f:
        code = strip_comments(f.read())
    calls = []
    for regex, is_log in ((MACRO, False), (LOG_MACRO, True)):
        for m in regex.finditer(code):
            args, _ = split_args(code, m.end())
            if is_log:
                variants, stream = m.group(1), m.group(2)
                skip = sum(SKIPPED_ARGS[v] for v in variants.split("_") if v)
                level = re.search(r"levels::(\w+)", args[skip]) if len(args) > skip else None
                if not level or level.group(1).upper() not in LEVELS:
                    continue
                level_name = level.group(1).upper()
                skip += 2  # the level and the logger name
            else:
                level_name, variants, stream = m.group(1), m.group(2), m.group(3)
                skip = sum(SKIPPED_ARGS[v] for v in variants.split("_") if v)
            if len(args) <= skip:
                continue
            line = code.count("\n", 0, m.start()) + 1
            if stream:
                pieces = stream_pieces(",".join(args[skip:]))
            else:
                fmt = literal_text(args[skip])
                if fmt is None:
                    pieces = [""]  # a text made elsewhere: nothing fixed to look for here
                else:
                    pieces = printf_pieces(fmt)
            calls.append((line, level_name, pieces))
    return calls


def normalise(text):
    return re.sub(r"\s+", " ", text)


def guide_lines(path):
    with open(path, encoding="utf-8") as f:
        text = f.read()
    # A "|" inside a table cell is written "\|".
    return [normalise(line.replace("\\|", "|")) for line in text.splitlines()]


def pattern(pieces):
    fixed = [normalise(p) for p in pieces]
    # The pieces at both ends may touch a placeholder or the line's end: no spaces needed there.
    fixed[0] = fixed[0].lstrip()
    fixed[-1] = fixed[-1].rstrip()
    parts = [re.escape(p) for p in fixed if p]
    return re.compile(".*?".join(parts)) if parts else None


def check(src, guide):
    """Prints what the guide lacks; the exit status of the check."""
    lines = guide_lines(guide)
    found, missing = 0, []
    for root, _, files in sorted(os.walk(src)):
        for name in sorted(files):
            if not name.endswith((".cpp", ".h", ".hpp", ".cc")):
                continue
            path = os.path.join(root, name)
            for line, level, pieces in log_calls(path):
                found += 1
                fixed = "".join(pieces)
                if not re.search(r"[A-Za-z]{2}", fixed):
                    continue
                regex = pattern(pieces)
                if not any(regex.search(text) for text in lines):
                    shown = "…".join(p for p in pieces)
                    missing.append("%s:%d: %s %s" % (os.path.relpath(path, src), line, level, normalise(shown)))
    if found == 0:
        print("no WARN, ERROR or FATAL call found under %s" % src, file=sys.stderr)
        return 2
    for m in missing:
        print("not in %s: %s" % (os.path.basename(guide), m))
    if missing:
        print("%d of the lines the programs can print at WARN and above are not named in %s"
              " (write each with its fixed text; placeholders as <name> or an example value)" %
              (len(missing), guide))
        return 1
    print("%s names every WARN, ERROR and FATAL line of %s (%d calls)" % (guide, src, found))
    return 0


# A source file with every form of call the check reads, and the lines its guide must name.
FIXTURE_SOURCE = r"""
#include <ros/ros.h>
void f(int n, const char* who) {
  ROS_WARN("Queue of [%s] full: %zu dropped", who, n);
  ROS_ERROR_THROTTLE(1.0,
                     "Cannot connect to [%s]: "
                     "attempt %d", who, n);
  ROS_WARN_STREAM("Joint " << who << " out of range by " << n << " rad");
  ROS_LOG(::ros::console::levels::Error, ROSCONSOLE_DEFAULT_NAME, "Load failed: %s", who);
  ROS_FATAL_ONCE("Robot model missing");
  ROS_INFO("Started %s", who);             // INFO: not asked for
  // ROS_ERROR("Commented out");
  /* ROS_WARN("Also commented out"); */
  ROS_ERROR("%s", who);                    // no fixed text of its own
  ROS_WARN("Done: 100%% of %d", n);
}
"""
FIXTURE_GUIDE = """
| `Queue of [/velantor/out/state] full: 12 dropped` | ... |
| `Cannot connect to [127.0.0.1:1883]: attempt 3` | ... |
| `Joint <name> out of range by <n> rad` | ... |
| `Load failed: <reason>` and `Robot model missing` | ... |
| `Done: 100% of 5` | ... |
"""


def cases():
    """Runs the check on fixtures: each case gives the guide's text and what must be reported."""
    table = [
        # (what, guide text, expected status, texts the report must hold, texts it must not)
        ("every line named", FIXTURE_GUIDE, 0, ["(7 calls)"], ["not in"]),
        ("one line missing", FIXTURE_GUIDE.replace("Load failed", "Loading failed"), 1,
         ["src.cpp:8: ERROR Load failed: ", "1 of the lines"], ["Queue of"]),
        ("pieces in another order", FIXTURE_GUIDE.replace("`Cannot connect to [127.0.0.1:1883]: attempt 3`",
                                                          "`attempt 3; Cannot connect to [x]: `"), 1,
         ["src.cpp:4: ERROR Cannot connect to [", "]: attempt "], []),
        ("pieces split over two lines", FIXTURE_GUIDE.replace("of [/velantor/out/state] full", "of\n[x] full"), 1,
         ["src.cpp:3: WARN Queue of ["], []),
        ("a stream line without its last piece", FIXTURE_GUIDE.replace(" rad`", "`"), 1,
         ["src.cpp:7: WARN Joint … out of range by … rad"], []),
        ("a table cell with \\|", FIXTURE_GUIDE.replace("12 dropped", "12 dropped \\| more"), 0, [], ["not in"]),
    ]
    failures = 0
    scratch = tempfile.mkdtemp(prefix="troubleshooting-cases-")
    try:
        os.makedirs(os.path.join(scratch, "src"))
        os.makedirs(os.path.join(scratch, "empty"))
        with open(os.path.join(scratch, "src", "src.cpp"), "w", encoding="utf-8") as f:
            f.write(FIXTURE_SOURCE.lstrip("\n"))
        with open(os.path.join(scratch, "empty", "quiet.cpp"), "w", encoding="utf-8") as f:
            f.write('void g() { ROS_INFO("only info"); }\n')
        guide = os.path.join(scratch, "guide.md")
        runs = [(what, text, os.path.join(scratch, "src"), status, want, unwanted)
                for what, text, status, want, unwanted in table]
        runs.append(("a folder without WARN or ERROR calls", FIXTURE_GUIDE, os.path.join(scratch, "empty"), 2,
                     ["no WARN, ERROR or FATAL call found"], []))
        for what, text, src, status, want, unwanted in runs:
            with open(guide, "w", encoding="utf-8") as f:
                f.write(text)
            out = io.StringIO()
            with contextlib.redirect_stdout(out), contextlib.redirect_stderr(out):
                got = check(src, guide)
            report = out.getvalue()
            problems = []
            if got != status:
                problems.append("status %d, expected %d" % (got, status))
            problems += ["report lacks %r" % w for w in want if w not in report]
            problems += ["report holds %r" % u for u in unwanted if u in report]
            if problems:
                failures += 1
                print("FAIL %s: %s\n%s" % (what, "; ".join(problems), report))
            else:
                print("ok   %s" % what)
    finally:
        shutil.rmtree(scratch)
    return 1 if failures else 0


def main(argv):
    if len(argv) == 2 and argv[1] == "cases":
        return cases()
    if len(argv) != 3:
        print(__doc__.strip().splitlines()[0], file=sys.stderr)
        print("usage: troubleshooting_lines.py SOURCE_DIR GUIDE.md", file=sys.stderr)
        return 2
    return check(argv[1], argv[2])

if __name__ == "__main__":
    sys.exit(main(sys.argv))
