# !BVR009 reason
# short

# !BVR004
# two lines and eight words in this block
# second line
x = 1
