# inner module
