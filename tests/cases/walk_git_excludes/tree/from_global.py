# global exclude
