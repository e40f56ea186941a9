# hidden script
