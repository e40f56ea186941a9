# kept by ignore
