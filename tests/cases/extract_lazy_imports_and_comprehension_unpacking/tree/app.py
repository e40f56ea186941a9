"""Start-up of the service: every module it needs is imported only when first used."""

lazy import json
lazy from os import (
    # The path helpers are looked up once per request, never at start-up,
    # so they are imported lazily.
    path,
    sep,
)

DEFAULTS = [{"a": 1}, {"b": 2}]


def merged(dicts):
    """Merge every dictionary in the list into one, the later keys winning over earlier."""
    return {
        # Each dictionary is unpacked in turn; a key seen again replaces the earlier value.
        **d
        for d in dicts
    }


def flat(rows):
    return [
        # Every row's cells in order, without building one list per row first.
        *row
        for row in rows
    ]


def cells(rows):
    """Yield the cells of every row in turn, one row after another, without copying anything."""
    yield from (
        # The generator unpacks each row lazily, as it goes along the rows.
        *row for row in rows
    )
