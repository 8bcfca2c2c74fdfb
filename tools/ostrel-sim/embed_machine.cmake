# Writes the default machine description into a C++ source as a string.
file(READ ${INPUT} content)
file(WRITE ${OUTPUT} "// Made from machines/default.json by the build.\nextern const char* const kDefaultMachine;\nconst char* const kDefaultMachine = R\"ostrel-machine(${content})ostrel-machine\";\n")
