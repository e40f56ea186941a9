# upper case
