# package module
