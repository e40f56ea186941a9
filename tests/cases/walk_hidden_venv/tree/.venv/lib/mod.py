# venv module
