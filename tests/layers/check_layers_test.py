#!/usr/bin/env python3
"""The layer check catches what it must: each case lays a small source tree
with one file that breaks a rule (or keeps it), runs scripts/check-layers on
it and compares the lines it prints, file, line and include or call named."""

import pathlib
import subprocess
import sys
import tempfile
import unittest

CHECK = pathlib.Path(__file__).resolve().parents[2] / "scripts" / "check-layers"
FOLDERS = ["app", "pi", "ops", "transform", "digits", "output", "platform"]

# (name, file under src/, its text, the lines expected; none for a file that keeps the rules)
CASES = [
    ("an allowed arrow", "pi/a.cpp", '#include "ops/fused_ops.h"\n#include "a.h"\n', []),
    ("ops reaching up to pi", "ops/a.cpp", '#include "digits/digit.h"\n#include "pi/workspace.h"\n',
     ['src/ops/a.cpp:2: #include "pi/workspace.h": ops -> pi is not an allowed arrow '
      "(ops -> digits, transform)"]),
    ("digits reaching platform", "digits/a.h", '#pragma once\n#include "platform/clock.h"\n',
     ['src/digits/a.h:2: #include "platform/clock.h": digits -> platform is not an allowed '
      "arrow (digits -> nothing)"]),
    ("app reaching transform", "app/a.cpp", '#include "transform/level.h"\n',
     ['src/app/a.cpp:1: #include "transform/level.h": app -> transform is not an allowed '
      "arrow (app -> digits, output, pi, platform)"]),
    ("a header of no src/ folder", "output/a.cpp", '#include "../tests/x.h"\n',
     ['src/output/a.cpp:1: #include "../tests/x.h": not a src/ folder\'s header']),
    ("printf in the computation", "pi/a.cpp", 'void f() {\n  std::printf("%d\\n", 1);\n}\n',
     ["src/pi/a.cpp:2: std::printf(: a call that writes to standard output or error, below "
      "app (only app talks to the console)"]),
    ("stderr in the result file's layer", "output/a.cpp",
     'void f() { std::fprintf(stderr, "x"); }\n',
     ["src/output/a.cpp:1: stderr: a standard stream, below app (only app talks to the "
      "console)"]),
    ("descriptor 2 by number", "platform/a.cpp", 'void f() { ::write(2, "x", 1); }\n',
     ["src/platform/a.cpp:1: ::write(2,: a standard descriptor by number, below app (only app "
      "talks to the console)"]),
    ("std::cout", "transform/a.cpp", "void f() { std::cout << 1; }\n",
     ["src/transform/a.cpp:1: std::cout: a standard stream, below app (only app talks to the "
      "console)"]),
    ("<iostream>", "digits/a.cpp", "#include <iostream>\n",
     ["src/digits/a.cpp:1: #include <iostream>: the console streams, below app"]),
    ("what app may do", "app/a.cpp", '#include <iostream>\nvoid f() { std::puts("x"); '
     "std::fprintf(stderr, \"y\"); ::write(STDOUT_FILENO, \"z\", 1); }\n", []),
    ("files, buffers, handed streams, comments and strings", "output/a.cpp",
     "#include <cstdio>\n"
     "// Never to stdout: printf(\"...\") is app's.\n"
     "/* std::cerr\n   puts( */\n"
     "void f(std::FILE* err, int fd, char* b) {\n"
     "  std::snprintf(b, 8, \"stdout\");\n"
     "  std::fprintf(err, \"x\");\n"
     "  ::write(fd, b, 1);\n"
     "  ::write(12, b, 1);\n"
     "  printer.puts(b);\n"
     "}\n", []),
]


def lay_tree(root, relative, text):
    for folder in FOLDERS:
        (root / "src" / folder).mkdir(parents=True)
    (root / "src" / relative).write_text(text)


class CheckLayers(unittest.TestCase):
    def test_cases(self):
        for name, relative, text, expected in CASES:
            with self.subTest(name), tempfile.TemporaryDirectory() as directory:
                root = pathlib.Path(directory)
                lay_tree(root, relative, text)
                run = subprocess.run([sys.executable, str(CHECK), str(root / "src")],
                                     capture_output=True, text=True)
                self.assertEqual(run.stdout.splitlines(), expected)
                self.assertEqual(run.returncode, 1 if expected else 0)

    def test_a_folder_the_layers_do_not_name(self):
        with tempfile.TemporaryDirectory() as directory:
            root = pathlib.Path(directory)
            lay_tree(root, "pi/a.cpp", "")
            (root / "src" / "gui").mkdir()
            run = subprocess.run([sys.executable, str(CHECK), str(root / "src")],
                                 capture_output=True, text=True)
            self.assertEqual(run.stdout.splitlines(), ["src/gui: a folder the layers do not name"])
            self.assertEqual(run.returncode, 1)

    def test_no_source_tree(self):
        with tempfile.TemporaryDirectory() as directory:
            run = subprocess.run([sys.executable, str(CHECK), str(pathlib.Path(directory) / "none")],
                                 capture_output=True, text=True)
            self.assertEqual(run.returncode, 2)


if __name__ == "__main__":
    unittest.main()
