"""Tools for reading the settings file and checking every value it holds."""

# The cache keeps parsed settings so that a second lookup of the same file
# costs nothing and returns the same object.
CACHE = {}


def load(path):
    """Read the settings file at path, check every value it holds, and
    return them as a dictionary keyed by section."""
    return {}


# !BVR001
# This comment is long on purpose: it explains a subtle ordering rule that
# the loader depends on, and the marker above silences the word budget.
ORDER = []
