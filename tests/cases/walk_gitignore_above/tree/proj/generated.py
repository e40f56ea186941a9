# generated file
