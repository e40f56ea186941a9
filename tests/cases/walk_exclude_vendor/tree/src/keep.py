# kept module
