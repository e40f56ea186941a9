# real module
