"""The generators' one way of writing a source file.

A file that already holds the text is left untouched, so nothing that depends on it rebuilds; any
other text goes to a temporary file beside it that is then moved into place, so a failed write
never leaves a committed source cut short. Not a program: the gen_*.py scripts import it.
"""
import os
import tempfile


def write_if_changed(path, text):
    """Writes `text` (UTF-8, as given) to `path` unless the file holds it already; True if written."""
    data = text.encode("utf-8")
    try:
        with open(path, "rb") as f:
            if f.read() == data:
                return False
    except OSError:
        pass
    try:
        mode = os.stat(path).st_mode & 0o7777
    except OSError:
        mask = os.umask(0)
        os.umask(mask)
        mode = 0o666 & ~mask
    fd, temp = tempfile.mkstemp(prefix=os.path.basename(path) + ".", dir=os.path.dirname(os.path.abspath(path)))
    try:
        with os.fdopen(fd, "wb") as f:
            f.write(data)
            f.flush()
            os.fsync(f.fileno())
        os.chmod(temp, mode)
        os.replace(temp, path)
    except BaseException:
        if os.path.exists(temp):
            os.unlink(temp)
        raise
    return True


if __name__ == "__main__":
    import sys

    HELP = ("usage: (none: not a program)\n  The gen_*.py scripts import write_if_changed from here: "
            "a source that would not change is left untouched, any other goes through a temporary file.\n")
    asked = sys.argv[1:] in (["-h"], ["--help"])
    (sys.stdout if asked else sys.stderr).write(HELP)
    sys.exit(0 if asked else 2)
