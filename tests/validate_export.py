#!/usr/bin/env python3
"""Validates zephin-export's JSON Lines against its JSON Schema.

    validate_export.py SCHEMA OUTPUT

Checks the schema itself first, then every line of OUTPUT; prints each
failure with its line number and exits 1 if there was any.
"""
import json
import sys

import jsonschema


def main() -> int:
    schema_path, output_path = sys.argv[1], sys.argv[2]
    with open(schema_path, encoding="utf-8") as f:
        schema = json.load(f)
    validator_class = jsonschema.validators.validator_for(schema)
    validator_class.check_schema(schema)
    validator = validator_class(schema)
    bad = 0
    lines = 0
    with open(output_path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            lines += 1
            for error in validator.iter_errors(json.loads(line)):
                bad += 1
                path = "/".join(str(p) for p in error.absolute_path)
                print(f"line {number}: {path}: {error.message}")
    if lines == 0:
        print("no lines to validate")
        return 1
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
