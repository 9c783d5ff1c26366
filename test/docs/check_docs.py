#!/usr/bin/python3
"""Checks that the documentation names only what exists, and describes every setting.

  check_docs.py names ROOT      every relative link (and its anchor) of the Markdown guides
                                resolves, and every file, folder, script and launch file they
                                name exists
  check_docs.py settings ROOT   every setting the programs read (parameter keys, environment
                                variables, launch arguments, build options) is named in
                                docs/configuration.md
  check_docs.py cases           the checks on small fixtures: each fault is reported, with its
                                file and line, and sound text passes

Every problem is printed as FILE:LINE: what is wrong; the status is 1 when there is one.
Files are looked up among those git tracks when ROOT is a git checkout (so that a name that
exists only on this machine fails here as it would in a clean clone), else on disk.
"""
import glob
import os
import re
import shutil
import subprocess
import sys
import tempfile

# The guides: every Markdown file at the top and anywhere under docs/, and the READMEs of
# bench/, fuzz/ and paths/.
GUIDE_GLOBS = ["*.md", "docs/**/*.md", "bench/README.md", "fuzz/README.md", "paths/README.md"]

# Folders of the repository whose names, written as paths, are checked wherever they appear.
TOP_FOLDERS = ["scripts", "launch", "config", "robot", "test", "src", "include", "paths", "bench", "fuzz",
               "platform", "cmake", "panel", "docs"]
# paths/ also holds what the recorder and the demo write, so a path under it is checked only in
# a code span, where the guides name the files of the repository.
BLOCK_FOLDERS = [f for f in TOP_FOLDERS if f != "paths"]

PATH_CHARS = r"[A-Za-z0-9_./*-]"
# A path starts a word: not inside another path, a URL, a ROS name or a shell expansion.
PATH_START = r"(?<![A-Za-z0-9_./~$:@-])"
LAUNCH_NAME = re.compile(PATH_START + r"([A-Za-z0-9_-]+\.launch)\b")
# roslaunch OTHER_PACKAGE FILE.launch names a launch file of another package.
OTHER_LAUNCH = re.compile(r"roslaunch\s+([A-Za-z0-9_]+)\s+([A-Za-z0-9_-]+\.launch)")
# The package folder as launch files and rospack spell it.
FIND_PACKAGE = re.compile(r"\$\((?:rospack )?find velantor_ros\)/")
# Generated folders that exist only after an install or a build.
GENERATED = ("panel/node_modules",)


def path_pattern(folders):
    return re.compile(PATH_START + r"((?:" + "|".join(folders) + r")/" + PATH_CHARS + r"*)")


SPAN_PATH = path_pattern(TOP_FOLDERS)
BLOCK_PATH = path_pattern(BLOCK_FOLDERS)


class Tree:
    """The files of the repository and the folders that hold them."""

    def __init__(self, root):
        self.root = root
        self.files = None
        try:
            out = subprocess.run(["git", "-C", root, "ls-files", "-z"], check=True, capture_output=True).stdout
            self.files = set(p for p in out.decode("utf-8", "replace").split("\0") if p)
        except (OSError, subprocess.CalledProcessError):
            pass
        if self.files is not None and not self.files:
            self.files = None  # not a checkout of its own (an unpacked copy inside another one)
        self.dirs = set()
        if self.files is not None:
            for f in self.files:
                d = os.path.dirname(f)
                while d and d not in self.dirs:
                    self.dirs.add(d)
                    d = os.path.dirname(d)

    def is_file(self, rel):
        rel = os.path.normpath(rel)
        return rel in self.files if self.files is not None else os.path.isfile(os.path.join(self.root, rel))

    def is_dir(self, rel):
        rel = os.path.normpath(rel)
        if rel == ".":
            return True
        return rel in self.dirs if self.files is not None else os.path.isdir(os.path.join(self.root, rel))

    def exists(self, rel):
        return self.is_file(rel) or self.is_dir(rel)

    def matches(self, pattern):
        pattern = os.path.normpath(pattern)
        if self.files is not None:
            rx = re.compile("^" + re.escape(pattern).replace(r"\*", "[^/]*") + "$")
            return any(rx.match(p) for p in self.files | self.dirs)
        return bool(glob.glob(os.path.join(self.root, pattern)))

    def read(self, rel):
        with open(os.path.join(self.root, rel), encoding="utf-8") as f:
            return f.read()


# ---------------------------------------------------------------------------------------------
# Markdown


class Doc:
    """One Markdown file: its text with code blocks, code spans and comments told apart."""

    def __init__(self, rel, text):
        self.rel = rel
        self.text = text
        self.line_starts = [0] + [m.end() for m in re.finditer(r"\n", text)]
        # (start, end) of every code block line, and the prose with code blocks and comments
        # blanked (offsets kept, so that line numbers stay right).
        self.blocks = []
        prose = list(text)

        def blank(start, end):
            for i in range(start, end):
                if prose[i] != "\n":
                    prose[i] = " "

        fence = None
        prev_blank = True
        in_indented = False
        for n, start in enumerate(self.line_starts):
            end = self.line_starts[n + 1] - 1 if n + 1 < len(self.line_starts) else len(text)
            line = text[start:end]
            stripped = line.lstrip(" ")
            indent = len(line) - len(stripped)
            if fence:
                if stripped.startswith(fence) and stripped.strip() == stripped.strip()[0] * len(stripped.strip()):
                    fence = None
                else:
                    self.blocks.append((start, end))
                blank(start, end)
                continue
            m = re.match(r"(`{3,}|~{3,})", stripped)
            if m:
                fence = m.group(1)
                blank(start, end)
                continue
            # An indented code block: four spaces after an empty line, outside a list.
            if line.strip() and indent >= 4 and (prev_blank or in_indented) and not self._in_list(n):
                in_indented = True
                self.blocks.append((start, end))
                blank(start, end)
                prev_blank = False
                continue
            in_indented = in_indented and not line.strip()
            prev_blank = not line.strip()
        prose = "".join(prose)
        for m in re.finditer(r"<!--.*?-->", prose, re.S):
            blank_span = m.span()
            prose = prose[: blank_span[0]] + re.sub(r"[^\n]", " ", m.group(0)) + prose[blank_span[1] :]
        self.prose = prose
        # Code spans of the prose (a span may run over a line break, not over an empty line).
        self.spans = []
        for m in re.finditer(r"(?<!`)(`+)(?!`)((?:(?!\n[ \t]*\n).)+?)(?<!`)\1(?!`)", prose, re.S):
            self.spans.append((m.start(2), m.group(2)))
        # The prose without its code spans, for links.
        plain = list(prose)
        for m in re.finditer(r"(?<!`)(`+)(?!`)((?:(?!\n[ \t]*\n).)+?)(?<!`)\1(?!`)", prose, re.S):
            for i in range(m.start(), m.end()):
                if plain[i] != "\n":
                    plain[i] = " "
        self.plain = "".join(plain)

    def _in_list(self, n):
        # The nearest line above that is not indented starts a list item, or there is none.
        for k in range(n - 1, -1, -1):
            start = self.line_starts[k]
            end = self.line_starts[k + 1] - 1
            line = self.text[start:end]
            if not line.strip() or line.startswith(" "):
                continue
            return bool(re.match(r"([-*+]|\d+[.)])\s", line))
        return False

    def line_of(self, offset):
        lo, hi = 0, len(self.line_starts) - 1
        while lo < hi:
            mid = (lo + hi + 1) // 2
            if self.line_starts[mid] <= offset:
                lo = mid
            else:
                hi = mid - 1
        return lo + 1

    def anchors(self):
        """The anchors of the headings, as GitHub makes them, and of <a id/name> tags."""
        found = set()
        seen = {}
        for m in re.finditer(r"^ {0,3}#{1,6}[ \t]+(.*?)[ \t#]*$", self.prose, re.M):
            text = re.sub(r"!?\[([^\]]*)\]\([^)]*\)", r"\1", m.group(1))
            # HTML tags drop out, but not the same text in a code span ("`<group>`" stays).
            parts = re.split(r"(`+[^`]*`+)", text)
            text = "".join(p if p.startswith("`") else re.sub(r"<[^>]+>", "", p) for p in parts)
            slug = re.sub(r"[^\w\- ]", "", text.strip().lower()).replace(" ", "-")
            n = seen.get(slug, 0)
            seen[slug] = n + 1
            found.add(slug if n == 0 else "%s-%d" % (slug, n))
        for m in re.finditer(r"<a\s[^>]*(?:id|name)=\"([^\"]+)\"", self.text):
            found.add(m.group(1))
        return found


def load_doc(tree, rel, cache):
    if rel not in cache:
        cache[rel] = Doc(rel, tree.read(rel))
    return cache[rel]


def link_targets(doc):
    """(offset, target) of every link and image of the prose, and of reference definitions."""
    text = doc.plain
    out = []
    for m in re.finditer(r"!?\[(?:[^\[\]]|\[[^\]]*\])*\]\(\s*<?([^)\s>]*)>?(?:\s+\"[^\"]*\")?\s*\)", text):
        out.append((m.start(1), m.group(1)))
    for m in re.finditer(r"^ {0,3}\[[^\]]+\]:\s*<?(\S+?)>?(?:\s|$)", text, re.M):
        out.append((m.start(1), m.group(1)))
    for m in re.finditer(r"<(?:img|a)\s[^>]*(?:src|href)=\"([^\"]+)\"", text):
        out.append((m.start(1), m.group(1)))
    return out


def check_links(tree, doc, cache, problems):
    here = os.path.dirname(doc.rel)
    for offset, target in link_targets(doc):
        if not target or re.match(r"^[A-Za-z][A-Za-z0-9+.-]*:", target):
            continue  # a URL (http:, mailto:, ...)
        where = "%s:%d" % (doc.rel, doc.line_of(offset))
        path, _, anchor = target.partition("#")
        rel = os.path.normpath(os.path.join(here, path)) if path else doc.rel
        if rel.startswith(".."):
            problems.append("%s: link %s leaves the repository" % (where, target))
            continue
        if path and not tree.exists(rel):
            problems.append("%s: link %s: %s does not exist" % (where, target, rel))
            continue
        if anchor:
            if not rel.endswith(".md") or not tree.is_file(rel):
                continue
            if anchor not in load_doc(tree, rel, cache).anchors():
                problems.append("%s: link %s: %s has no heading with the anchor #%s" % (where, target, rel, anchor))


def name_problem(tree, name):
    """Why a path named in the text does not exist, or None."""
    name = name.rstrip(".,:;-")
    if not name or name.startswith(GENERATED):
        return None
    if "*" in name:
        return None if tree.matches(name.rstrip("/")) else "nothing matches %s" % name
    if name.endswith("/"):
        return None if tree.is_dir(name) else "no folder %s" % name
    if tree.exists(name):
        return None
    # A program is named by the source it is built from (bench/relay_load: bench/relay_load.cpp).
    if not os.path.splitext(name)[1] and tree.is_file(name + ".cpp"):
        return None
    return "%s does not exist" % name


def named(text, m):
    """The path a match names: up to its folder where a placeholder follows
    ("src/velantor_<node>.cpp" names the folder src/)."""
    name = m.group(1)
    if text[m.end(1) : m.end(1) + 1] in ("<", "{", "$"):
        return name[: name.rfind("/") + 1]
    return name


def check_names(tree, doc, problems):
    def report(offset, name):
        why = name_problem(tree, name)
        if why:
            problems.append("%s:%d: %s" % (doc.rel, doc.line_of(offset), why))

    def launch_names(offset, text):
        foreign = set()
        for m in OTHER_LAUNCH.finditer(text):
            if m.group(1) != "velantor_ros":
                foreign.add(m.start(2))
        for m in LAUNCH_NAME.finditer(text):
            if m.start(1) not in foreign:
                report(offset + m.start(1), "launch/" + m.group(1))

    # Code spans: every repository path, launch files named alone.
    for offset, span in doc.spans:
        text = FIND_PACKAGE.sub(lambda m: " " * len(m.group(0)), span)
        for m in SPAN_PATH.finditer(text):
            report(offset + m.start(1), named(text, m))
        launch_names(offset, text)
    # Code blocks and prose: paths of the repository's own folders (not paths/, where files
    # are written), launch files named alone.
    pieces = [(s, doc.text[s:e]) for s, e in doc.blocks]
    # Link targets are checked as links.
    plain = list(doc.plain)
    for offset, target in link_targets(doc):
        for i in range(offset, offset + len(target)):
            plain[i] = " "
    plain = "".join(plain)
    pieces.append((0, plain))
    for offset, text in pieces:
        text = FIND_PACKAGE.sub(lambda m: " " * len(m.group(0)), text)
        text = re.sub(r"[A-Za-z][A-Za-z0-9+.-]*://\S+", lambda m: " " * len(m.group(0)), text)
        for m in BLOCK_PATH.finditer(text):
            report(offset + m.start(1), named(text, m))
        launch_names(offset, text)


def guides(tree):
    """The guides found on disk, so that one not yet committed is checked as well."""
    out = []
    for pattern in GUIDE_GLOBS:
        for path in sorted(glob.glob(os.path.join(tree.root, pattern), recursive=True)):
            rel = os.path.relpath(path, tree.root)
            if os.path.isfile(path) and rel not in out:
                out.append(rel)
    return out


def check_guides(root):
    tree = Tree(root)
    cache = {}
    problems = []
    names = guides(tree)
    for rel in names:
        doc = load_doc(tree, rel, cache)
        check_links(tree, doc, cache, problems)
        check_names(tree, doc, problems)
    return names, problems


# ---------------------------------------------------------------------------------------------
# Settings

READ_CALL = re.compile(r"(?:\.|->|\b)(read|prefix|setting|param|getParam|searchParam|hasParam)\s*\(")
STRING = re.compile(r'"((?:[^"\\]|\\.)*)"')
GETENV = re.compile(r'\bgetenv\s*\(\s*"([A-Za-z_][A-Za-z0-9_]*)"')
ENV_CONST = re.compile(r'\bk\w*Env\s*=\s*"([A-Za-z_][A-Za-z0-9_]*)"')
OPTENV = re.compile(r"optenv\(?\s*'?([A-Z_][A-Z0-9_]*)")
LAUNCH_ARG = re.compile(r"<arg\s+name=\"([^\"]+)\"\s+default=")
PY_GET = re.compile(r'\.get\(\s*"([A-Za-z_][A-Za-z0-9_]*)"')
CMAKE_OPTION = re.compile(r"\boption\(\s*(VELANTOR_\w+)")
CMAKE_CACHE = re.compile(r"\bset\(\s*(VELANTOR_\w+)\s[^)]*\bCACHE\s+(STRING|PATH|BOOL|FILEPATH)\b")


def call_arguments(text, start):
    """The text of a call's arguments from the offset after its "(", up to its ")"."""
    depth = 1
    i = start
    in_string = False
    while i < len(text) and depth:
        c = text[i]
        if in_string:
            if c == "\\":
                i += 1
            elif c == '"':
                in_string = False
        elif c == '"':
            in_string = True
        elif c == "(":
            depth += 1
        elif c == ")":
            depth -= 1
        i += 1
    return text[start : i - 1]


def strip_comments(code):
    code = re.sub(r"/\*.*?\*/", lambda m: re.sub(r"[^\n]", " ", m.group(0)), code, flags=re.S)
    return re.sub(r'//[^\n]*|("(?:[^"\\\n]|\\.)*")', lambda m: m.group(1) or "", code)


def line_at(text, offset):
    return text.count("\n", 0, offset) + 1


def settings_read(tree):
    """(key, where) of every setting the code reads."""
    found = []

    def sources(patterns):
        out = []
        for pattern in patterns:
            out += sorted(glob.glob(os.path.join(tree.root, pattern), recursive=True))
        return [os.path.relpath(p, tree.root) for p in out if tree.is_file(os.path.relpath(p, tree.root))]

    for rel in sources(["src/**/*.cpp", "src/**/*.h", "include/**/*.h", "platform/**/*.cpp", "platform/**/*.h"]):
        code = strip_comments(tree.read(rel))
        for m in READ_CALL.finditer(code):
            args = call_arguments(code, m.end())
            s = STRING.search(args)
            if not s:
                continue
            key = s.group(1).rstrip("/").split("/")[-1].lstrip("~")
            if re.match(r"^[A-Za-z][A-Za-z0-9_]*$", key):
                found.append((key, "%s:%d" % (rel, line_at(code, m.start()))))
        for rx in (GETENV, ENV_CONST):
            for m in rx.finditer(code):
                found.append((m.group(1), "%s:%d" % (rel, line_at(code, m.start()))))
    for rel in sources(["launch/*.launch"]):
        text = re.sub(r"<!--.*?-->", lambda m: re.sub(r"[^\n]", " ", m.group(0)), tree.read(rel), flags=re.S)
        for rx in (LAUNCH_ARG, OPTENV):
            for m in rx.finditer(text):
                found.append((m.group(1), "%s:%d" % (rel, line_at(text, m.start()))))
    # The panel's server reads its own block and the relay's topics from the parameter file.
    for rel in sources(["scripts/panel"]):
        text = re.sub(r"#[^\n]*", "", tree.read(rel))
        for m in PY_GET.finditer(text):
            found.append((m.group(1), "%s:%d" % (rel, line_at(text, m.start()))))
    for rel in sources(["CMakeLists.txt", "cmake/*.cmake"]):
        text = re.sub(r"#[^\n]*", "", tree.read(rel))
        for rx in (CMAKE_OPTION, CMAKE_CACHE):
            for m in rx.finditer(text):
                found.append((m.group(1), "%s:%d" % (rel, line_at(text, m.start()))))
    return found


def check_settings(root, reference="docs/configuration.md"):
    tree = Tree(root)
    if not tree.is_file(reference):
        return [], ["%s: missing" % reference]
    doc = Doc(reference, tree.read(reference))
    named = set()
    for _, span in doc.spans:
        named.update(re.findall(r"[A-Za-z_][A-Za-z0-9_]*", span))
    for s, e in doc.blocks:
        named.update(re.findall(r"[A-Za-z_][A-Za-z0-9_]*", doc.text[s:e]))
    keys = settings_read(tree)
    problems = []
    reported = set()
    for key, where in keys:
        if key not in named and key not in reported:
            reported.add(key)
            problems.append("%s: the setting %s is not named in %s (in a code span)" % (where, key, reference))
    return keys, problems


# ---------------------------------------------------------------------------------------------
# The checks on fixtures


def run_cases():
    failures = []
    scratch = tempfile.mkdtemp(prefix="check_docs.")

    def tree_of(files):
        root = tempfile.mkdtemp(dir=scratch)
        for rel, text in files.items():
            path = os.path.join(root, rel)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w", encoding="utf-8") as f:
                f.write(text)
        return root

    base = {
        "scripts/demo": "",
        "launch/sim_demo.launch": "<launch/>",
        "config/velantor.yaml": "",
        "paths/meta/meta_template.json": "{}",
        "bench/relay_load.cpp": "",
        "src/velantor_relay.cpp": "",
        "docs/guide.md": "# Guide\n\n## Two words\n\n## Two words\n\n## `key` (`/ns/<group>/`)\n",
    }
    # (what the case shows, README text, problems expected as (line, text in the message))
    cases = [
        ("sound links, anchors and names pass",
         "[g](docs/guide.md#two-words) [g](docs/guide.md#two-words-1) [k](docs/guide.md#key-nsgroup)\n"
         "`scripts/demo --keep`, `launch/sim_demo.launch`, `sim_demo.launch`, `paths/meta/`\n"
         "[self](#readme)\n\n# README\n\n```\nscripts/demo\nbuild/devel/lib/x paths/meta/made_by_the_demo.meta\n```\n",
         []),
        ("a link to a file that is not there",
         "text\n\nsee [the guide](docs/missing.md)\n", [(3, "docs/missing.md does not exist")]),
        ("an anchor that no heading makes",
         "[g](docs/guide.md#two-word)\n", [(1, "no heading with the anchor #two-word")]),
        ("an anchor of this file",
         "# Top\n\n[up](#top) [down](#bottom)\n", [(3, "#bottom")]),
        ("a script named in a code span over a line break",
         "Run `scripts/demo\n--keep` or `scripts/dmeo`.\n", [(2, "scripts/dmeo does not exist")]),
        ("a launch file named alone, not one of another package",
         "`roslaunch velantor_ros sim_demo.launch`, `real_cell.launch`,\n"
         "`roslaunch ur_robot_driver ur10_bringup.launch`\n", [(1, "launch/real_cell.launch does not exist")]),
        ("a script in a code block",
         "```sh\nscripts/demo\nscripts/panel --bind 0.0.0.0\n```\n", [(3, "scripts/panel does not exist")]),
        ("a file under paths/ only in a code span",
         "`paths/data/data_template.csv`\n", [(1, "paths/data/data_template.csv does not exist")]),
        ("a program named by its source, not one without",
         "`bench/relay_load --relay-thread 0`, `bench/relay_laod`\n", [(1, "bench/relay_laod does not exist")]),
        ("a placeholder names no file, the folder before it must exist",
         "`src/velantor_<node>.cpp`, `config/<cell>.yaml`, `scripts/x<y>`, `scripts/none/<y>`\n",
         [(1, "no folder scripts/none/")]),
        ("a folder named with its slash",
         "`config/moveit/`\n", [(1, "no folder config/moveit/")]),
        ("a glob that matches nothing",
         "`launch/*.launch` and `config/*.conf`\n", [(1, "nothing matches config/*.conf")]),
        ("the package folder of roslaunch",
         "`$(find velantor_ros)/config/rosconsole.conf`\n", [(1, "config/rosconsole.conf does not exist")]),
        ("names inside URLs, ROS names and comments are not files",
         "<!-- `scripts/old` -->\n[x](https://example.org/scripts/none) `/velantor_ros/scripts/x` "
         "`build/devel/lib/velantor_ros/bench_ik`\n", []),
    ]
    for what, readme, expected in cases:
        root = tree_of(dict(base, **{"README.md": readme}))
        _, problems = check_guides(root)
        got = sorted(problems)
        want_ok = len(got) == len(expected) and all(
            any(p.startswith("README.md:%d:" % line) and text in p for p in got) for line, text in expected)
        if not want_ok:
            failures.append("%s: expected %s, got %s" % (what, expected or "no problem", got or "none"))

    # Every Markdown file at the top and under docs/ is a guide, not only the README.
    root = tree_of(dict(base, **{"README.md": "", "operator.md": "`scripts/gone`\n",
                                 "docs/guide.md": "# Guide\n\n[x](missing.md)\n",
                                 "docs/more/deep.md": "`launch/gone.launch`\n",
                                 "test/notes.md": "`scripts/gone`\n"}))
    _, problems = check_guides(root)
    want = ["docs/guide.md:3:", "docs/more/deep.md:1:", "operator.md:1:"]
    if sorted(p.split(" ")[0] for p in problems) != want:
        failures.append("guides: expected problems at %s, got %s" % (want, problems or "none"))

    # Settings: a key read by the code but not named in the reference, in each kind of reader.
    code = {
        "src/node.cpp": 'p.read(ns + "loop_rate", x, Policy::kRequired);\n'
                        'p.read(node + "new_key", y, Policy::kOptional);  // "commented_key"\n'
                        'p.prefix("/velantor_ros_relay/parameter_ns");\n'
                        'const char* pw = std::getenv("VELANTOR_NEW_ENV");\n'
                        'in.read(buffer, 3);\n',
        "platform/src/m.cpp": 'd.x = setting(d.nh, "controller_command_topic", d.x);\n'
                              'nh.searchParam(base + "/kinematics_solver_new", key);\n',
        "launch/x.launch": '<arg name="mqtt_host" default=""/>\n<arg name="new_arg" default="1"/>\n'
                           '<arg name="internal" value="1"/>\n<env if="$(eval optenv(\'NEW_FORMAT\', \'\') == \'\')"/>\n',
        "cmake/x.cmake": 'option(VELANTOR_NEW_OPTION "x" OFF)\nset(VELANTOR_DIR "" CACHE PATH "x")\n'
                         'set(VELANTOR_STATE x CACHE INTERNAL "x")\n',
        "scripts/panel": 'panel = doc.get("velantor_panel") or {}\nurl = panel.get("broker_url", "")\n',
        "docs/configuration.md": "`velantor_panel`, `loop_rate`, `parameter_ns`, `controller_command_topic`, `mqtt_host`, `VELANTOR_DIR`\n",
    }
    root = tree_of(code)
    _, problems = check_settings(root)
    missing = sorted(re.search(r"the setting (\S+)", p).group(1) for p in problems)
    want = sorted(["new_key", "VELANTOR_NEW_ENV", "kinematics_solver_new", "new_arg", "NEW_FORMAT", "VELANTOR_NEW_OPTION", "broker_url"])
    if missing != want:
        failures.append("settings: expected %s reported, got %s" % (want, problems))
    if problems and not all(re.match(r"^\S+:\d+: ", p) for p in problems):
        failures.append("settings: a problem without its file and line: %s" % problems)

    shutil.rmtree(scratch, ignore_errors=True)
    for f in failures:
        print("FAIL: " + f)
    print("check_docs cases: %s" % ("%d failed" % len(failures) if failures else "all passed"))
    return 1 if failures else 0


def main(argv):
    if len(argv) == 2 and argv[1] == "cases":
        return run_cases()
    if len(argv) != 3 or argv[1] not in ("names", "settings"):
        print(__doc__.strip(), file=sys.stderr)
        return 2
    root = os.path.abspath(argv[2])
    if argv[1] == "names":
        names, problems = check_guides(root)
        for p in problems:
            print(p)
        print("docs names: %d guides, %s" % (len(names), "%d problems" % len(problems) if problems else "every link and name resolves"))
    else:
        keys, problems = check_settings(root)
        for p in problems:
            print(p)
        print("docs settings: %d reads, %s" % (len(keys), "%d not described" % len(problems) if problems else "every setting is named in docs/configuration.md"))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
