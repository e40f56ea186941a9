# The cache keeps parsed settings so that a second lookup of the same file
# costs nothing and returns the same object.
CACHE = {}

# Entries are removed after an hour so that
# edited files are read again.
TTL = 3600
