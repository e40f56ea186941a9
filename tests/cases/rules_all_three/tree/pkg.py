# Entries are removed after an hour so that
# edited files are read again.
TTL = 3600

# Seconds an entry stays in the cache
# before it is read again.
MAX_AGE = 60
