"""Writing generated files."""
import os


def write_if_changed(path, text):
    """Writes a generated file, leaving it untouched when nothing changed, so
    that rebuilds stay incremental."""
    try:
        with open(path, encoding='utf-8') as f:
            if f.read() == text:
                return
    except FileNotFoundError:
        pass
    os.makedirs(os.path.dirname(path) or '.', exist_ok=True)
    with open(path, 'w', encoding='utf-8') as f:
        f.write(text)
