# dropped by ignore
