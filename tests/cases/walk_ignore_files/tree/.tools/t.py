# tool script
