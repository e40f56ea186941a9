# Reads the configuration file once and keeps it for the whole run of the tool.
# Second line of the same explanation here.
x = 1
