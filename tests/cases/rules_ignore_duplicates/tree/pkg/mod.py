# The cache keeps parsed settings, so that a second lookup of the same
# file costs nothing and returns the very same object.
CACHE = {}

# !BVR003
# Entries are removed after an hour so that
# edited files are read again.
TTL = 3600

# Seconds an entry stays in the cache
# before it is read again.
MAX_AGE = 60
