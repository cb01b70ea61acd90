"""scripts/check-includes: passes on the tree, and fails on each kind of
include that goes against the direction of the dependencies."""

import pathlib
import subprocess
import sys
import tempfile

SCRIPT, SOURCE_ROOT = sys.argv[1], sys.argv[2]

# (file, include line, what the check must say; None: allowed)
CASES = [
    ("textio/a.h", "#include <QString>", "textio is free of Qt"),
    ("competitors/a.cpp", "#include <QtCore/QByteArray>", "competitors is free of Qt"),
    ("settings/a.cpp", "#include <qglobal.h>", "settings is free of Qt"),
    ("textio/b.cpp", '#include "competitors/competitor_pool.h"', "textio may not include competitors"),
    ("extraction/a.cpp", '#include "competitors/competitor_pool.h"', "extraction may not include competitors"),
    ("settings/b.h", '#include <extraction/draw.h>', "settings may not include extraction"),
    ("competitors/b.h", '#include "ui/form_main.h"', "competitors may not include ui"),
    ("extraction/b.h", '#include "cli/job.h"', "extraction may not include cli"),
    ("ui/a.cpp", '#include "cli/job.h"', "ui may not include cli"),
    ("ui/b.cpp", '#include "app/program.h"', "ui may not include app"),
    ("cli/a.cpp", '#include "ui/user_dialogs.h"', "cli may not include ui"),
    ("textio/c.cpp", '#include "../ui/form_main.h"', "reaches outside its folder"),
    # Allowed: down the links, the own folder, the version header, Qt above the logic.
    ("competitors/c.cpp", '#include "textio/error.h"', None),
    ("extraction/c.cpp", '#include "sortivo/version.h"', None),
    ("settings/c.cpp", '#include "settings/ini_file.h"', None),
    ("cli/b.cpp", "#include <QCommandLineParser>", None),
    ("ui/c.cpp", '#include "extraction/draw.h"', None),
    ("app/a.cpp", '#include "ui/form_main.h"', None),
    ("tests/a.cpp", '#include "app/program.h"', None),
    ("textio/d.cpp", "#include <sys/stat.h>", None),
]


def run(root):
    return subprocess.run([sys.executable, SCRIPT, str(root)], capture_output=True, text=True)


def main():
    failures = []
    real = run(SOURCE_ROOT)
    if real.returncode != 0:
        failures.append("the source tree itself fails:\n" + real.stderr)
    for file, line, expected in CASES:
        with tempfile.TemporaryDirectory() as tmp:
            path = pathlib.Path(tmp, file)
            path.parent.mkdir(parents=True)
            path.write_text(f"// a file\n{line}\n")
            result = run(tmp)
            if expected is None and result.returncode != 0:
                failures.append(f"{file}: {line} refused:\n{result.stderr}")
            if expected is not None and (result.returncode != 1 or f"{file}:2: " not in result.stderr
                                         or expected not in result.stderr):
                failures.append(f"{file}: {line} not refused as '{expected}':\n{result.stderr}")
    for failure in failures:
        print(failure, file=sys.stderr)
    print(f"{len(CASES) + 1 - len(failures)} of {len(CASES) + 1} cases hold")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
