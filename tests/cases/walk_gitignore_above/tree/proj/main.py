# main module
