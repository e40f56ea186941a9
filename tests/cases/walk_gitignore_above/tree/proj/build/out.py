# build output
