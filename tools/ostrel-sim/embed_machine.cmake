# Writes a JSON file (a machine description, an operator script) into a C++ source as a
# string named NAME (default kDefaultMachine).
if(NOT NAME)
  set(NAME kDefaultMachine)
endif()
file(READ ${INPUT} content)
file(WRITE ${OUTPUT} "// Made from ${INPUT} by the build.\nextern const char* const ${NAME};\nconst char* const ${NAME} = R\"ostrel-machine(${content})ostrel-machine\";\n")
