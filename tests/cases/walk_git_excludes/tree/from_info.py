# info exclude
