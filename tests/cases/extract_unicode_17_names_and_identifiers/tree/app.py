"""Garay letters, new in Unicode 16: the parser knows them as identifiers and names now."""

𐵐 = "\N{GARAY CAPITAL LETTER A}"
𮯰 = "\N{TANGUT IDEOGRAPH-17000}"
# A letter of Unicode 17 continues a name: the whole line is ordinary code.
x𖺻 = a・b = 1
