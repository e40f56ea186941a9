# stub file
