# source module
