# library module
