#!/usr/bin/env python3
"""Checks REST replies against the resources' JSON schemas, and that every object of a reply lists
its members in name order (by UTF-16 code unit) as sent.

Usage: validate_replies.py SCHEMA_DIR NAME=REPLY_FILE...  (NAME.schema.json in SCHEMA_DIR)
Prints one line per failure; exits 1 when any reply fails."""
import json
import pathlib
import sys

import jsonschema


def utf16_key(name):
    return name.encode("utf-16-be")


def unsorted_objects(pairs_value, where="$"):
    """Yields the paths of the objects whose members are not in name order."""
    if isinstance(pairs_value, list) and all(isinstance(p, tuple) for p in pairs_value) \
            and getattr(pairs_value, "is_object", False):
        names = [name for name, _ in pairs_value]
        if names != sorted(names, key=utf16_key):
            yield where
        for name, value in pairs_value:
            yield from unsorted_objects(value, f"{where}.{name}")
    elif isinstance(pairs_value, list):
        for index, value in enumerate(pairs_value):
            yield from unsorted_objects(value, f"{where}[{index}]")


class Members(list):
    is_object = True


def main(argv):
    schema_dir = pathlib.Path(argv[1])
    failed = False
    for argument in argv[2:]:
        name, _, reply_file = argument.partition("=")
        text = pathlib.Path(reply_file).read_text(encoding="utf-8")
        schema = json.loads((schema_dir / f"{name}.schema.json").read_text(encoding="utf-8"))
        reply = json.loads(text)
        validator = jsonschema.Draft202012Validator(schema)
        for error in validator.iter_errors(reply):
            failed = True
            print(f"{reply_file}: {name}: {'/'.join(map(str, error.path))}: {error.message}")
        for where in unsorted_objects(json.loads(text, object_pairs_hook=Members)):
            failed = True
            print(f"{reply_file}: {name}: members of {where} are not in name order")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
